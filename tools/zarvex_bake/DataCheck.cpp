/*
 * Checks a folder of baked path tracer data and returns a list of faults as text. The checks go
 * from cheap to costly, and the later ones rely on the earlier: first the files and their sizes,
 * then record counts and materials, then the kd-tree's indices, leaf lists and ropes. Last, random
 * rays are walked through the tree and compared with a brute force search over the static
 * triangles. A shared fault list collects the messages and also decides whether the next stage may
 * run, since the later stages index arrays without testing bounds again.
 */
#include "tools/zarvex_bake/DataCheck.h"

#include "tools/zarvex_bake/KdTree.h"
#include "tools/zarvex_bake/RtData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zarvex
{
namespace
{

// The record size is in bytes; it serves both the whole-record test and the count of records.
struct FileSpec
{
    const char* name;
    int64_t recordSize;
};

// The data files with their record sizes, in the order the path tracer reads them.
const FileSpec dataFiles[] = {{"dynamicVerts.dat", 16},
                              {"dynamicNorms.dat", 16},
                              {"dynamicTangs.dat", 16},
                              {"tris.dat", 48},
                              {"points.dat", 16},
                              {"normals.dat", 16},
                              {"tangents.dat", 16},
                              {"uvs.dat", 8},
                              {"matIds.dat", 4},
                              {"materials.dat", 64},
                              {"textureDiffuseMap.dat", 4},
                              {"textureMaskMap.dat", 4},
                              {"textureNormalMap.dat", 4},
                              {"skybox_x_pos.dat", 4},
                              {"skybox_x_neg.dat", 4},
                              {"skybox_y_pos.dat", 4},
                              {"skybox_y_neg.dat", 4},
                              {"skybox_z_pos.dat", 4},
                              {"skybox_z_neg.dat", 4},
                              {"kdaabb.dat", 32},
                              {"kdnodepool.dat", 8},
                              {"kdtriregistry.dat", 4},
                              {"kdnodetriid.dat", 4},
                              {"kdnodeAABBpp.dat", 4},
                              {"kdnoderope.dat", 4}};

// Meant for one run: the faults gather in a member and are not cleared at the start.
class Checker
{
public:
    Checker(const std::string& folder, const DataCounts& counts, const CheckOptions& options)
        : folder_(folder + "/"), counts_(counts), options_(options)
    {
    }

    // The counts and materials are both checked even if the first has faults, so one run reports
    // more. The tree has to wait for a clean result, because it reads three points for each static
    // triangle and would run past the end of a short points.dat.
    std::vector<std::string> run()
    {
        if (!checkFiles())
            return faults_;
        checkCounts();
        checkMaterials();
        if (faults_.empty())
            checkTree();
        return faults_;
    }

private:
    void fault(const std::string& file, const std::string& text) { faults_.push_back(file + ": " + text); }

    // Valid after checkFiles has passed: this file_size throws on a missing file, and the division
    // is exact only for whole records. A name that is not in the table counts as 0.
    int64_t records(const char* name) const
    {
        for (const FileSpec& f : dataFiles)
            if (std::string(f.name) == name)
                return int64_t(std::filesystem::file_size(folder_ + name)) / f.recordSize;
        return 0;
    }

    // Copies the file's bytes straight into the records, so T has to have the file's layout, and
    // sizeof(T) should agree with the table.
    template <typename T> std::vector<T> read(const char* name) const
    {
        const std::string path = folder_ + name;
        std::vector<T> v(std::filesystem::file_size(path) / sizeof(T));
        std::ifstream(path, std::ios::binary)
            .read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
        return v;
    }

    bool checkFiles()
    {
        for (const FileSpec& f : dataFiles)
        {
            // The form with an error code does not throw, so a missing file becomes a fault and
            // the loop goes on to the rest.
            std::error_code error;
            const auto size = std::filesystem::file_size(folder_ + f.name, error);
            // kdaabb.dat holds a single box, so 64 bytes would be whole records and still wrong.
            if (error)
                fault(f.name, "missing");
            else if (std::string(f.name) == "kdaabb.dat" && size != 32)
                fault(f.name, "holds " + std::to_string(size) + " bytes, not 32");
            else if (int64_t(size) % f.recordSize != 0)
                fault(f.name, "holds " + std::to_string(size) + " bytes, not whole records of " +
                                  std::to_string(f.recordSize));
        }
        return faults_.empty();
    }

    void expectRecords(const char* name, int64_t expected)
    {
        const int64_t n = records(name);
        if (n != expected)
            fault(name, "holds " + std::to_string(n) + " records, not " + std::to_string(expected));
    }

    void checkCounts()
    {
        // For 10 static and 2 dynamic triangles, tris.dat needs 12 records, points.dat 36, one per
        // corner, and dynamicVerts.dat 6.
        const int64_t triangles = counts_.staticTriangles + counts_.dynamicTriangles;
        for (const char* name : {"tris.dat", "matIds.dat"})
            expectRecords(name, triangles);
        for (const char* name : {"points.dat", "normals.dat", "tangents.dat", "uvs.dat"})
            expectRecords(name, 3 * triangles);
        for (const char* name : {"dynamicVerts.dat", "dynamicNorms.dat", "dynamicTangs.dat"})
            expectRecords(name, 3 * counts_.dynamicTriangles);
        for (const char* name : {"skybox_x_pos.dat", "skybox_x_neg.dat", "skybox_y_pos.dat",
                                 "skybox_y_neg.dat", "skybox_z_pos.dat", "skybox_z_neg.dat"})
            expectRecords(name, int64_t(skySize) * skySize);
    }

    void checkMaterials()
    {
        const auto materials = read<RtMaterial>("materials.dat");
        const auto ids = read<uint32_t>("matIds.dat");
        // Stops at the first bad triangle, as one shifted file would otherwise fill the list.
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] >= materials.size())
            {
                fault("matIds.dat", "triangle " + std::to_string(i) + " names material " +
                                        std::to_string(ids[i]) + " of " + std::to_string(materials.size()));
                break;
            }
        // One texture region serves the three maps, so they must have the same number of texels.
        const int64_t texels = records("textureDiffuseMap.dat");
        for (const char* name : {"textureMaskMap.dat", "textureNormalMap.dat"})
            if (records(name) != texels)
                fault(name, "differs in size from textureDiffuseMap.dat");
        if (texels % atlasWidth != 0)
            fault("textureDiffuseMap.dat", "is not whole rows of " + std::to_string(atlasWidth));
        const int64_t rows = texels / atlasWidth;
        for (size_t m = 0; m < materials.size(); ++m)
        {
            // Elements 0 and 1 are the region's corner, 2 and 3 its width and height. A width of 0
            // skips the test.
            const int32_t* r = materials[m].region;
            if (r[2] == 0)
                continue;
            // The sums are made in 64 bits so that large values cannot overflow and pass. A region
            // may end exactly at the atlas edge.
            if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] <= 0 || int64_t(r[0]) + r[2] > atlasWidth ||
                int64_t(r[1]) + r[3] > rows)
                fault("materials.dat",
                      "material " + std::to_string(m) + " has its texture region outside the atlases");
        }
    }

    // Takes the first triangles of points.dat as the static ones, three points each, and drops the
    // fourth component. Relies on checkCounts for the file being long enough.
    std::vector<Triangle> staticTriangles() const
    {
        const auto points = read<Float4>("points.dat");
        std::vector<Triangle> t(size_t(counts_.staticTriangles));
        for (size_t i = 0; i < t.size(); ++i)
        {
            const Float4* c = &points[3 * i];
            t[i] = {{c[0].x, c[0].y, c[0].z}, {c[1].x, c[1].y, c[1].z}, {c[2].x, c[2].y, c[2].z}};
        }
        return t;
    }

    // The indices come first because the other checks follow them unguarded. Leaf lists and ropes
    // are then checked independently, and the walk runs only if both hold, since it depends on
    // them and costs the most.
    void checkTree()
    {
        KdTree tree;
        try
        {
            tree = readKdFiles(folder_);
        }
        catch (const std::exception& e)
        {
            // The reader's message is taken as it is, without a file name in front.
            faults_.push_back(e.what());
            return;
        }
        if (!checkTreeIndices(tree))
            return;
        const std::vector<Triangle> triangles = staticTriangles();
        checkLeafLists(tree, triangles);
        checkRopes(tree);
        if (faults_.empty())
            checkWalk(tree, triangles);
    }

    bool checkTreeIndices(const KdTree& tree)
    {
        const size_t n = tree.nodes.size();
        // The four arrays run in parallel, with one entry per node, and node 0 is the root, so an
        // empty tree is refused.
        if (n == 0 || tree.nodeListStart.size() != n || tree.nodeBoxes.size() != n || tree.ropes.size() != n)
        {
            fault("kdnodepool.dat",
                  "node count disagrees with kdnodetriid.dat, kdnodeAABBpp.dat or kdnoderope.dat");
            return false;
        }
        for (size_t i = 0; i < n; ++i)
        {
            const RtKdNode& node = tree.nodes[i];
            // The upper 30 bits are the first child's index in an inner node and the length of the
            // list in a leaf. An inner node's low two bits are the split axis: 41 is 10 * 4 + 1,
            // so it splits along axis 1 and has children 10 and 11.
            const uint64_t index = node.word >> 2;
            if (isKdLeaf(node))
            {
                // Widened to 64 bits so that start plus length cannot wrap round and pass. An
                // empty leaf needs a valid start too.
                const uint64_t start = tree.nodeListStart[i];
                if (start == kdNoList || start + index > tree.registry.size())
                    fault("kdnodetriid.dat", "leaf " + std::to_string(i) + " lists past kdtriregistry.dat");
            }
            else if (index <= i || index + 1 >= n)
                // Children after their parent: the walk can never loop.
                fault("kdnodepool.dat", "node " + std::to_string(i) + " has children out of range");
            // The mark for no rope is let through before the range test; other negative values are
            // faults.
            for (int32_t rope : tree.ropes[i])
                if (rope != kdNoRope && (rope < 0 || size_t(rope) >= n))
                    fault("kdnoderope.dat", "node " + std::to_string(i) + " has a rope out of range");
        }
        // The tree covers the static triangles only, so an id from the dynamic ones is a fault.
        for (uint32_t id : tree.registry)
            if (id >= counts_.staticTriangles)
            {
                fault("kdtriregistry.dat", "names triangle " + std::to_string(id) + " past the static ones");
                break;
            }
        // The list was empty on entry, so this reports on the checks above alone.
        return faults_.empty();
    }

    // Gathers the leaves a box can reach by the split planes. Both comparisons include the plane:
    // with a split at 2, a box from 1 to 2 goes down both sides. The recursion ends because
    // checkTreeIndices has placed children after their parents.
    void collectLeaves(const KdTree& tree, uint32_t node, const Box& box, std::vector<uint32_t>& out) const
    {
        const RtKdNode& n = tree.nodes[node];
        if (isKdLeaf(n))
            return out.push_back(node);
        const uint32_t first = n.word >> 2;
        const int axis = int(n.word & 3u);
        if (box.lo[axis] <= n.split)
            collectLeaves(tree, first, box, out);
        if (box.hi[axis] >= n.split)
            collectLeaves(tree, first + 1, box, out);
    }

    // Looks for triangles missing from a leaf, which would make a ray pass through them. A
    // triangle listed in a leaf it does not touch costs time but gives no wrong hit, and is not
    // reported.
    void checkLeafLists(const KdTree& tree, const std::vector<Triangle>& triangles)
    {
        std::vector<std::vector<uint32_t>> lists(tree.nodes.size());
        for (size_t i = 0; i < tree.nodes.size(); ++i)
            if (isKdLeaf(tree.nodes[i]))
            {
                const auto begin = tree.registry.begin() + tree.nodeListStart[i];
                lists[i].assign(begin, begin + (tree.nodes[i].word >> 2));
                // Sorted for the binary search below; these are copies, so the tree keeps its own
                // order.
                std::sort(lists[i].begin(), lists[i].end());
            }
        std::vector<uint32_t> leaves;
        for (uint32_t t = 0; t < triangles.size(); ++t)
        {
            const Box box = Box::of(triangles[t]);
            leaves.clear();
            collectLeaves(tree, 0, box, leaves);
            // Reaching a leaf by the planes is not enough: the triangle is required only if its
            // box also overlaps the leaf's stored box.
            for (uint32_t leaf : leaves)
                if (box.overlaps(tree.nodeBoxes[leaf]) &&
                    !std::binary_search(lists[leaf].begin(), lists[leaf].end(), t))
                {
                    fault("kdtriregistry.dat", "leaf " + std::to_string(leaf) + " misses triangle " +
                                                   std::to_string(t) + " that its box overlaps");
                    return;
                }
        }
    }

    // A rope leads from a face of a node to the node on its other side. Inner nodes are checked as
    // well as leaves, and the first bad rope ends the check.
    void checkRopes(const KdTree& tree)
    {
        for (size_t i = 0; i < tree.nodes.size(); ++i)
            for (int face = 0; face < kdRopes; ++face)
            {
                // Faces come in pairs per axis, lower side first: face 0 is low x, face 1 high x,
                // and face 5 high z.
                const int axis = face / 2;
                const bool upward = face % 2 == 1;
                const Box& box = tree.nodeBoxes[i];
                const float plane = upward ? box.hi[axis] : box.lo[axis];
                const int32_t rope = tree.ropes[i][face];
                bool sound;
                // A face may lack a rope only where it lies on the outer boundary of the tree.
                if (rope == kdNoRope)
                    sound = plane == (upward ? tree.bounds.hi[axis] : tree.bounds.lo[axis]);
                else
                {
                    // The neighbour must touch the face, with exactly the same float for the
                    // plane, and must cover the face fully in the other two axes. Otherwise a ray
                    // leaving through an uncovered part would land in the wrong node.
                    const Box& other = tree.nodeBoxes[rope];
                    sound = (upward ? other.lo[axis] : other.hi[axis]) == plane;
                    for (int a = 0; a < 3; ++a)
                        if (a != axis && (other.lo[a] > box.lo[a] || other.hi[a] < box.hi[a]))
                            sound = false;
                }
                if (!sound)
                {
                    fault("kdnoderope.dat", "node " + std::to_string(i) + " face " + std::to_string(face) +
                                                " does not lead to its neighbour");
                    return;
                }
            }
    }

    // Compares two ways to the nearest hit for the same rays. The seed comes from the options, so
    // a reported ray can be found again.
    void checkWalk(const KdTree& tree, const std::vector<Triangle>& triangles)
    {
        const std::vector<Ray> rays = randomRays(tree.bounds, options_.rays, options_.seed);
        // Brute force is the slow side: share the rays among the machine's threads, in blocks that
        // go through the triangles together.
        constexpr size_t block = 64;
        // hardware_concurrency may return 0 when the number is unknown, so at least one worker is
        // used.
        const size_t workers = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::future<std::string>> parts;
        for (size_t w = 0; w < workers; ++w)
            parts.push_back(
                std::async(std::launch::async,
                           [&, w]
                           {
                               std::vector<Hit> brute(block);
                               // Each worker takes every block whose turn is its own: with 4
                               // workers, worker 1 starts at ray 64 and goes on at ray 320. The
                               // worker's number is captured by value because the loop changes it;
                               // the rest is shared and only read.
                               for (size_t first = w * block; first < rays.size(); first += workers * block)
                               {
                                   // The last block may be short: of 100 rays, the second block
                                   // has 36.
                                   const size_t count = std::min(block, rays.size() - first);
                                   nearestHitsBruteForce(rays.data() + first, count, triangles, brute.data());
                                   for (size_t r = first; r < first + count; ++r)
                                   {
                                       const Hit walked = nearestHitAlongRopes(rays[r], tree, triangles);
                                       const Hit& found = brute[r - first];
                                       // A ray through a shared edge may report either triangle,
                                       // so different triangles pass if both are hits at nearly
                                       // the same distance. The tolerance is 1e-4 up to distance 1
                                       // and grows with it beyond: 0.01 at 100. A hit against a
                                       // miss is a difference.
                                       const bool same = walked.triangle == found.triangle ||
                                                         (walked.triangle >= 0 && found.triangle >= 0 &&
                                                          std::abs(walked.distance - found.distance) <=
                                                              1e-4f * std::max(1.0f, found.distance));
                                       if (!same)
                                           return "ray " + std::to_string(r) + " walks to triangle " +
                                                  std::to_string(walked.triangle) + ", brute force finds " +
                                                  std::to_string(found.triangle);
                                   }
                               }
                               return std::string();
                           }));
        for (auto& part : parts)
        {
            // Waits for the worker and passes on an exception thrown in it. Faults are added here,
            // in the calling thread, so the list needs no lock.
            const std::string text = part.get();
            // A worker returns at its first difference, so there is at most one message from each,
            // and no more than ten are kept.
            if (!text.empty() && faults_.size() < 10)
                fault("kdnodepool.dat", text);
        }
    }

    // Ends in a slash, so file names are simply appended.
    std::string folder_;
    DataCounts counts_;
    CheckOptions options_;
    std::vector<std::string> faults_;
};

} // namespace

// An empty list means that no check found a fault.
std::vector<std::string> checkDataFolder(const std::string& folder, const DataCounts& counts,
                                         const CheckOptions& options)
{
    return Checker(folder, counts, options).run();
}

} // namespace zarvex
