#pragma once

#include "tests/cl_zarvex/RTM_SegScan.h"

// Segmented inclusive prefix unions of boxes: the last element of a segment holds its union.
class RTM_SegScan_AABB : public RTM_SegScan
{
public:
    RTM_SegScan_AABB();
};
