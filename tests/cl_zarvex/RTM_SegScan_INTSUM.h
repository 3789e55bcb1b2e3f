#pragma once

#include "tests/cl_zarvex/RTM_SegScan.h"

// Segmented inclusive prefix sums of 32-bit integers.
class RTM_SegScan_INTSUM : public RTM_SegScan
{
public:
    RTM_SegScan_INTSUM();
};
