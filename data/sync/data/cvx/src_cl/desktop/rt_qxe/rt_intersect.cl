// Nearest-hit search for every active ray of a ray buffer: the static triangles through the
// KD-tree of the data set, walked leaf to leaf along its ropes without a stack, and the dynamic
// triangles through the BVH rebuilt each frame. Both kernels keep the hit record (rt_types.cl)
// when it is nearer than anything they find, so running the KD-tree and then the BVH on one
// cleared record leaves the nearest hit of the whole scene.
//
// Written for a CPU runtime's work-group vectoriser as much as for a GPU: one work-item per ray,
// no barriers, no local memory, every helper inlined, and the only private array the BVH's small
// traversal stack.

// Determinants below this count as a ray parallel to the triangle's plane.
#define RT_PARALLEL 1e-12f
// Stand-in for a zero direction component: its inverse stays finite, as fast math requires.
#define RT_TINY 1e-20f
// Hits this far (relative to the distance, at least absolute) past a leaf's exit still end the
// walk there: a rounding step outside the leaf, where the next leaf may not list the triangle.
#define RT_KD_SLACK 1e-4f
// A ray crosses each leaf once, rarely more than a few dozen; the bound only stops a damaged tree
// from looping.
#define RT_KD_MAX_STEPS 4096
// Exponent bits of a float: all set for infinities and NaNs.
#define RT_EXPONENT_MASK 0x7f800000u
// Karras's hierarchy over 30-bit codes is at most 32 internal levels deep: one pending child per
// level fits.
#define RT_BVH_STACK_SIZE 40

RT_INLINE float4 rtSafeInverse(float4 d)
{
    const float4 tiny = copysign((float4)(RT_TINY), d);
    return 1.0f / select(d, tiny, isless(fabs(d), (float4)(RT_TINY)));
}

// Fast math lets the compiler assume finite values, so the test looks at the bits: a ray with an
// infinite or NaN component meets nothing instead of wandering through the tree.
RT_INLINE bool rtRayIsFinite(float4 origin, float4 direction)
{
    const uint4 origins = as_uint4(origin) & (uint4)(RT_EXPONENT_MASK);
    const uint4 directions = as_uint4(direction) & (uint4)(RT_EXPONENT_MASK);
    return all(origins.xyz != (uint3)(RT_EXPONENT_MASK)) && all(directions.xyz != (uint3)(RT_EXPONENT_MASK));
}

RT_INLINE float rtAxis(float4 v, uint axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Moeller-Trumbore against the record's corner and edges: true for a hit nearer than maxDistance
// and past RT_MIN_HIT_DISTANCE, with its distance and barycentric weights.
RT_INLINE bool rtHitTriangle(float4 origin, float4 direction, __global const RtTriangle* triangle,
                             float maxDistance, float* distance, float* u, float* v)
{
    const float3 e1 = triangle->edge1.xyz;
    const float3 e2 = triangle->edge2.xyz;
    const float3 p = cross(direction.xyz, e2);
    const float det = dot(e1, p);
    if (fabs(det) < RT_PARALLEL)
        return false;
    const float inverse = 1.0f / det;
    const float3 s = origin.xyz - triangle->v0.xyz;
    const float hu = dot(s, p) * inverse;
    // Most triangles a ray is tested against lie beside it: rejected on u alone, they cost no
    // second cross product. (u > 1 with v >= 0 fails u + v <= 1 as well.)
    if (hu < 0.0f || hu > 1.0f)
        return false;
    const float3 q = cross(s, e1);
    const float hv = dot(direction.xyz, q) * inverse;
    const float t = dot(e2, q) * inverse;
    if (hv < 0.0f || hu + hv > 1.0f || t <= RT_MIN_HIT_DISTANCE || t >= maxDistance)
        return false;
    *distance = t;
    *u = hu;
    *v = hv;
    return true;
}

// Where the ray enters the box (never before 0), or RT_NO_HIT_DISTANCE when it misses the box
// before maxDistance.
RT_INLINE float rtBoxEntry(float4 origin, float4 inverseDirection, float4 lo, float4 hi, float maxDistance)
{
    const float4 t0 = (lo - origin) * inverseDirection;
    const float4 t1 = (hi - origin) * inverseDirection;
    const float4 near = fmin(t0, t1);
    const float4 far = fmax(t0, t1);
    const float enter = fmax(fmax(near.x, near.y), fmax(near.z, 0.0f));
    const float exit = fmin(fmin(far.x, far.y), fmin(far.z, maxDistance));
    return enter <= exit ? enter : RT_NO_HIT_DISTANCE;
}

// ---- Static triangles: the KD-tree with ropes ----

// The leaf holding point p, descending from `node`. A point on a split plane goes to the side
// the ray is heading for.
RT_INLINE int rtKdDescend(__global const RtKdNode* nodes, int node, float4 p, float4 direction)
{
    RtKdNode n = nodes[node];
    while ((n.word & 3u) != RT_KD_LEAF)
    {
        const uint axis = n.word & 3u;
        const float at = rtAxis(p, axis);
        const bool above = at > n.split || (at == n.split && rtAxis(direction, axis) > 0.0f);
        node = (int)(n.word >> 2) + (above ? 1 : 0);
        n = nodes[node];
    }
    return node;
}

// The nearest static hit nearer than `hit`, into `hit`. With `masked`, a hit on a masked
// material counts only where its mask texel is solid.
RT_INLINE void rtTraceKdTree(float4 origin, float4 direction, __global const RtTriangle* triangles,
                             __global const RtBox* treeBox, __global const RtKdNode* nodes,
                             __global const uint* triRegistry, __global const uint* nodeTriIds,
                             __global const float* nodeBoxes, __global const int* ropes, bool masked,
                             __global const float2* uvs, __global const uint* matIds,
                             __global const RtMaterial* materials, __global const uint* maskMap, RtHit* hit)
{
    if (!rtRayIsFinite(origin, direction))
        return;
    const float4 inverseDirection = rtSafeInverse(direction);
    float from = rtBoxEntry(origin, inverseDirection, treeBox->minCorner, treeBox->maxCorner, hit->distance);
    if (from == RT_NO_HIT_DISTANCE)
        return;
    int node = 0;
    for (int step = 0; step < RT_KD_MAX_STEPS && node != RT_KD_NO_ROPE; ++step)
    {
        node = rtKdDescend(nodes, node, origin + direction * from, direction);

        // The leaf's exit: the nearest of the three far planes the ray heads for.
        __global const float* box = nodeBoxes + 6 * node;
        const float4 lo = (float4)(box[0], box[1], box[2], 0.0f);
        const float4 hi = (float4)(box[3], box[4], box[5], 0.0f);
        const float4 exits = (select(lo, hi, isgreater(inverseDirection, (float4)(0.0f))) - origin) * inverseDirection;
        float leave = exits.x;
        int face = inverseDirection.x > 0.0f ? 1 : 0;
        if (exits.y < leave)
        {
            leave = exits.y;
            face = inverseDirection.y > 0.0f ? 3 : 2;
        }
        if (exits.z < leave)
        {
            leave = exits.z;
            face = inverseDirection.z > 0.0f ? 5 : 4;
        }
        leave = fmax(leave, from);

        const uint count = nodes[node].word >> 2;
        const uint first = nodeTriIds[node];
        for (uint i = 0; i < count; ++i)
        {
            const int t = (int)triRegistry[first + i];
            float distance, u, v;
            if (!rtHitTriangle(origin, direction, triangles + t, hit->distance, &distance, &u, &v))
                continue;
            if (masked && !rtSurfaceIsSolid(materials + matIds[t], uvs, maskMap, t, u, v))
                continue;
            hit->distance = distance;
            hit->u = u;
            hit->v = v;
            hit->triangle = t;
        }
        if (hit->distance <= leave + RT_KD_SLACK * fmax(1.0f, leave))
            return;
        node = ropes[6 * node + face];
        from = leave;
    }
}

// One work-item's ray through the KD-tree: only an active ray, from its current hit record.
RT_INLINE void rtIntersectKdTree(__global const int* rayFlags, __global const RtRay* rays,
                                 __global const RtTriangle* triangles, __global const RtBox* treeBox,
                                 __global const RtKdNode* nodes, __global const uint* triRegistry,
                                 __global const uint* nodeTriIds, __global const float* nodeBoxes,
                                 __global const int* ropes, bool masked, __global const float2* uvs,
                                 __global const uint* matIds, __global const RtMaterial* materials,
                                 __global const uint* maskMap, __global RtHit* hits)
{
    const int i = rtPixelIndex();
    if ((rayFlags[i] & RT_RAY_ACTIVE) == 0)
        return;
    RtHit hit = hits[i];
    rtTraceKdTree(rays[i].origin, rays[i].direction, triangles, treeBox, nodes, triRegistry, nodeTriIds, nodeBoxes,
                  ropes, masked, uvs, matIds, materials, maskMap, &hit);
    hits[i] = hit;
}

// Static hits of the active rays, masks ignored.
__kernel void intersectScene_KDTree(__global const int* rayFlags, __global const RtRay* rays,
                                    __global const RtTriangle* triangles, __global const RtBox* treeBox,
                                    __global const RtKdNode* nodes, __global const uint* triRegistry,
                                    __global const uint* nodeTriIds, __global const float* nodeBoxes,
                                    __global const int* ropes, __global RtHit* hits)
{
    rtIntersectKdTree(rayFlags, rays, triangles, treeBox, nodes, triRegistry, nodeTriIds, nodeBoxes, ropes, false, 0,
                      0, 0, 0, hits);
}

// Static hits of the active rays; masked materials are empty where their mask cuts them out.
__kernel void intersectScene_KDTreeEX(__global const int* rayFlags, __global const RtRay* rays,
                                      __global const RtTriangle* triangles, __global const float2* uvs,
                                      __global const uint* matIds, __global const RtMaterial* materials,
                                      __global const uint* maskMap, __global const RtBox* treeBox,
                                      __global const RtKdNode* nodes, __global const uint* triRegistry,
                                      __global const uint* nodeTriIds, __global const float* nodeBoxes,
                                      __global const int* ropes, __global RtHit* hits)
{
    rtIntersectKdTree(rayFlags, rays, triangles, treeBox, nodes, triRegistry, nodeTriIds, nodeBoxes, ropes, true, uvs,
                      matIds, materials, maskMap, hits);
}

// ---- Dynamic triangles: the BVH (node record and slots: rtm_bvhbuild.cl) ----

#define RT_BVH_NO_CHILD (-1)

// Dynamic hits of the active rays nearer than the record's. Leaf slot k's triangles are sorted
// positions first .. first + count - 1; position p is scene triangle
// firstDynamicTriangle + mortonPairs[p].y.
__kernel void intersectScene_BVH(__global const int* rayFlags, __global const RtRay* rays,
                                 __global const RtTriangle* triangles, __global const int2* mortonPairs,
                                 __global const RtBox* nodeBoxes, __global const int4* nodes, int internalCount,
                                 int firstDynamicTriangle, __global RtHit* hits)
{
    const int i = rtPixelIndex();
    if ((rayFlags[i] & RT_RAY_ACTIVE) == 0)
        return;
    const float4 origin = rays[i].origin;
    const float4 direction = rays[i].direction;
    if (!rtRayIsFinite(origin, direction))
        return;
    RtHit hit = hits[i];
    const float4 inverseDirection = rtSafeInverse(direction);

    int stack[RT_BVH_STACK_SIZE];
    int pending = 0;
    int node = 0;
    bool visit = rtBoxEntry(origin, inverseDirection, nodeBoxes[0].minCorner, nodeBoxes[0].maxCorner,
                            hit.distance) != RT_NO_HIT_DISTANCE;
    while (true)
    {
        if (visit && node >= internalCount)
        {
            const int4 leaf = nodes[node];
            for (int p = leaf.x; p < leaf.x + leaf.y; ++p)
            {
                const int t = firstDynamicTriangle + mortonPairs[p].y;
                float distance, u, v;
                if (rtHitTriangle(origin, direction, triangles + t, hit.distance, &distance, &u, &v))
                {
                    hit.distance = distance;
                    hit.u = u;
                    hit.v = v;
                    hit.triangle = t;
                }
            }
            visit = false;
        }
        else if (visit)
        {
            const int4 inner = nodes[node];
            const float left = rtBoxEntry(origin, inverseDirection, nodeBoxes[inner.x].minCorner,
                                          nodeBoxes[inner.x].maxCorner, hit.distance);
            const float right = inner.y == RT_BVH_NO_CHILD
                                    ? RT_NO_HIT_DISTANCE
                                    : rtBoxEntry(origin, inverseDirection, nodeBoxes[inner.y].minCorner,
                                                 nodeBoxes[inner.y].maxCorner, hit.distance);
            const bool hitLeft = left != RT_NO_HIT_DISTANCE;
            const bool hitRight = right != RT_NO_HIT_DISTANCE;
            if (hitLeft && hitRight)
            {
                // The nearer child first; the other waits on the stack.
                const bool leftFirst = left <= right;
                if (pending < RT_BVH_STACK_SIZE)
                    stack[pending++] = leftFirst ? inner.y : inner.x;
                node = leftFirst ? inner.x : inner.y;
            }
            else if (hitLeft || hitRight)
            {
                node = hitLeft ? inner.x : inner.y;
            }
            else
            {
                visit = false;
            }
        }
        if (!visit)
        {
            if (pending == 0)
                break;
            node = stack[--pending];
            // A nearer hit found meanwhile may rule the waiting child out.
            visit = rtBoxEntry(origin, inverseDirection, nodeBoxes[node].minCorner, nodeBoxes[node].maxCorner,
                               hit.distance) != RT_NO_HIT_DISTANCE;
        }
    }
    hits[i] = hit;
}
