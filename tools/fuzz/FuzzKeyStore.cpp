// The machine description's key store read from its JSON form, and written back.
#include "sysinfo/Store.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sysinfo::Store store;
    store.fromJson(corvane::fuzz::text(data, size));
    store.toJson(true);
    return 0;
}
