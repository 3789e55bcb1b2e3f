// The intensity plane the integral images sum: one grey level (0..255) per pixel of the frame,
// BT.601 luma weights in 8-bit fixed point so both modes give the same whole numbers.

#define RED_WEIGHT 77u
#define GREEN_WEIGHT 150u
#define BLUE_WEIGHT 29u
#define WEIGHT_SHIFT 8
#define ROUNDING 128u

inline uint greyOf(uint4 c)
{
    return (RED_WEIGHT * c.x + GREEN_WEIGHT * c.y + BLUE_WEIGHT * c.z + ROUNDING) >> WEIGHT_SHIFT;
}

#ifdef USEIMG
__kernel void createIntensity(__read_only image2d_t frame, __write_only image2d_t intensity)
{
    const sampler_t exact = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
    const int2 p = (int2)(get_global_id(0), get_global_id(1));
    const uint4 c = convert_uint4_sat_rte(read_imagef(frame, exact, p) * 255.0f);
    write_imagef(intensity, p, (float4)((float)greyOf(c), 0.0f, 0.0f, 1.0f));
}
#else
__kernel void createIntensity(__global const uchar4* frame, __global uint* intensity)
{
    const int i = get_global_id(1) * get_global_size(0) + get_global_id(0);
    intensity[i] = greyOf(convert_uint4(frame[i]));
}
#endif
