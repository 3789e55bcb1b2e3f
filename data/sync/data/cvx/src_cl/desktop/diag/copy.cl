// Copies count floats from source to destination. Each work-item takes every global-size-th
// element, so any global size copies the whole range.
__kernel void copy(__global const float* source, __global float* destination, int count)
{
    const int step = (int)get_global_size(0);
    for (int i = (int)get_global_id(0); i < count; i += step)
        destination[i] = source[i];
}
