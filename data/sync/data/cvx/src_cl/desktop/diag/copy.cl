// Copies count floats from source to destination; any global size copies the whole range.
// Each work-item copies one contiguous run, which a CPU device turns into a vector copy; the
// runs of neighbouring work-items are neighbours too.
__kernel void copy(__global const float* source, __global float* destination, int count)
{
    const int items = (int)get_global_size(0);
    const int run = (count + items - 1) / items;
    const int begin = min(count, (int)get_global_id(0) * run);
    const int end = min(count, begin + run);
    for (int i = begin; i < end; ++i)
        destination[i] = source[i];
}
