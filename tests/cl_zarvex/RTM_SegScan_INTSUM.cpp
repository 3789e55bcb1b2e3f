#include "tests/cl_zarvex/RTM_SegScan_INTSUM.h"

#include <cstdint>

namespace
{

// Traverse: values and flags, two halves each; block add: the running flags, two halves.
const RTM_SegScanKind intSumKind{"src_cl/desktop/rt_qxe/rtm_segscan_naive_int.cl",
                                 "segscanTraverse_INT",
                                 "segscanBlockAdd_INT",
                                 "segscanTraverseTask_INT",
                                 sizeof(int32_t),
                                 {2 * sizeof(int32_t), 2 * sizeof(int32_t)},
                                 {2 * sizeof(int32_t)}};

} // namespace

RTM_SegScan_INTSUM::RTM_SegScan_INTSUM() : RTM_SegScan(intSumKind) {}
