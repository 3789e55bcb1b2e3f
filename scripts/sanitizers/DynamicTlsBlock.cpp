// A check of the sanitizer run's options, run by check-sanitizers.sh before the suite: a library's
// thread-local block that the heap hands out 16 bytes into a page. GCC 12's sanitizer runtime takes
// such a block for one carrying glibc 2.19's header, reads the two words before it as the block's
// address and size, and the leak checker's tracer then crashes at exit ("Tracer caught signal 11")
// scanning whatever they hold. PoCL and LLVM take such blocks on their threads, so in the suite
// where one lands is chance; here it lands there every time (run without quarantine and without
// static room for a loaded library's thread-local data).
// Built twice: with CORVANE_TLS_LIBRARY as the library, without as the program (library path
// as its argument).
#include <cstdint>

#ifdef CORVANE_TLS_LIBRARY

// Within the malloc size class whose chunks begin on page boundaries.
alignas(16) __thread char block[32];

extern "C" char* touchBlock()
{
    block[0] = 1;
    return block;
}

#else

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

int main(int argc, char** argv)
{
    void* library = argc > 1 ? dlopen(argv[1], RTLD_NOW) : nullptr;
    if (!library)
    {
        std::fprintf(stderr, "cannot load the library: %s\n", argc > 1 ? dlerror() : "no path given");
        return 2;
    }
    auto touchBlock = reinterpret_cast<char* (*)()>(dlsym(library, "touchBlock"));
    // Holds blocks of the thread-local block's size until one begins 16 bytes into a page, then
    // frees it: the thread-local block, allocated next, takes its place.
    std::vector<void*> held;
    for (int i = 0; i < 100000; ++i)
    {
        void* candidate = std::malloc(32);
        if (reinterpret_cast<std::uintptr_t>(candidate) % 4096 == 16)
        {
            std::free(candidate);
            break;
        }
        held.push_back(candidate);
    }
    const char* block = touchBlock();
    for (void* p : held)
        std::free(p);
    if (reinterpret_cast<std::uintptr_t>(block) % 4096 != 16)
    {
        std::fprintf(stderr, "the thread-local block did not land 16 bytes into a page\n");
        return 3;
    }
    return 0;
}

#endif
