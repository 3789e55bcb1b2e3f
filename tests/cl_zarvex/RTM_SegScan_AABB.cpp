#include "tests/cl_zarvex/RTM_SegScan_AABB.h"

#include "tests/cl_zarvex/RTM_Types.h"

#include <cstdint>

namespace
{

// A corner as a float4.
constexpr size_t segmentCornerBytes = 16;

// Traverse: both corners and the flags; block add: the running flags.
const RTM_SegScanKind aabbKind{"src_cl/desktop/rt_qxe/rtm_segscan_naive_aabb.cl",
                               "segscanTraverse_AABB",
                               "segscanBlockAdd_AABB",
                               "segscanTraverseTask_AABB",
                               sizeof(rtm::AABB),
                               {segmentCornerBytes, segmentCornerBytes, sizeof(int32_t)},
                               {sizeof(int32_t)}};

} // namespace

RTM_SegScan_AABB::RTM_SegScan_AABB() : RTM_SegScan(aabbKind) {}
