// Colour conversions between RGB and HSV (hue in degrees 0 to 360, saturation and value 0 to 1)
// for RGBA images of 8-bit channels; alpha passes through.

#define CHANNEL_MAX 255.0f
#define FULL_TURN 360.0f
#define SECTOR 60.0f

float3 rgbToHsv(float3 rgb)
{
    const float high = max(rgb.x, max(rgb.y, rgb.z));
    const float low = min(rgb.x, min(rgb.y, rgb.z));
    const float range = high - low;
    float hue = 0.0f;
    if (range > 0.0f)
    {
        if (high == rgb.x)
            hue = SECTOR * ((rgb.y - rgb.z) / range);
        else if (high == rgb.y)
            hue = SECTOR * ((rgb.z - rgb.x) / range + 2.0f);
        else
            hue = SECTOR * ((rgb.x - rgb.y) / range + 4.0f);
        if (hue < 0.0f)
            hue += FULL_TURN;
    }
    return (float3)(hue, high > 0.0f ? range / high : 0.0f, high);
}

float3 hsvToRgb(float3 hsv)
{
    const float chroma = hsv.z * hsv.y;
    const float sector = hsv.x / SECTOR;
    const float second = chroma * (1.0f - fabs(fmod(sector, 2.0f) - 1.0f));
    float3 rgb;
    if (sector < 1.0f)
        rgb = (float3)(chroma, second, 0.0f);
    else if (sector < 2.0f)
        rgb = (float3)(second, chroma, 0.0f);
    else if (sector < 3.0f)
        rgb = (float3)(0.0f, chroma, second);
    else if (sector < 4.0f)
        rgb = (float3)(0.0f, second, chroma);
    else if (sector < 5.0f)
        rgb = (float3)(second, 0.0f, chroma);
    else
        rgb = (float3)(chroma, 0.0f, second);
    return rgb + (hsv.z - chroma);
}

// HSV stored in the channels: hue scaled to 0 to 255, saturation and value likewise.
__kernel void clRGBtoHSV(read_only image2d_t source, write_only image2d_t destination)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination))
        return;
    const float4 pixel = convert_float4(read_imageui(source, at)) / CHANNEL_MAX;
    const float3 hsv = rgbToHsv(pixel.xyz);
    const float4 stored = (float4)(hsv.x / FULL_TURN, hsv.y, hsv.z, pixel.w) * CHANNEL_MAX;
    write_imageui(destination, at, convert_uint4_sat_rte(stored));
}

__kernel void clHSVtoRGB(read_only image2d_t source, write_only image2d_t destination)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination))
        return;
    const float4 stored = convert_float4(read_imageui(source, at)) / CHANNEL_MAX;
    const float3 rgb = hsvToRgb((float3)(stored.x * FULL_TURN, stored.y, stored.z));
    write_imageui(destination, at, convert_uint4_sat_rte((float4)(rgb, stored.w) * CHANNEL_MAX));
}

// Turns the hue by hueShift degrees and scales saturation and value (each kept within 0 to 1).
__kernel void modifyHUE(read_only image2d_t source, write_only image2d_t destination, float hueShift,
                        float saturationScale, float valueScale)
{
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= get_image_width(destination) || at.y >= get_image_height(destination))
        return;
    const float4 pixel = convert_float4(read_imageui(source, at)) / CHANNEL_MAX;
    float3 hsv = rgbToHsv(pixel.xyz);
    hsv.x = fmod(hsv.x + hueShift, FULL_TURN);
    if (hsv.x < 0.0f)
        hsv.x += FULL_TURN;
    hsv.y = clamp(hsv.y * saturationScale, 0.0f, 1.0f);
    hsv.z = clamp(hsv.z * valueScale, 0.0f, 1.0f);
    write_imageui(destination, at, convert_uint4_sat_rte((float4)(hsvToRgb(hsv), pixel.w) * CHANNEL_MAX));
}
