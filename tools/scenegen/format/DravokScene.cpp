/*
 * Builds a small animated scene in memory: a walking figure, a few props, a hall of three rooms, a
 * sky and a camera path. The constructor fills the lists of actors, room lines, portal corners and
 * camera keys, along with the mesh, track, light and emitter files, and then checks the camera
 * against the objects. After that the object is only read: files() turns the lists into text and
 * adds the camera tracks and materials, pictures() draws the textures, and counts() works out how
 * many of each thing a loader should find. Names tie the parts together, so a node, its tracks and
 * its mesh file must keep matching names.
 */
#include "tools/scenegen/format/DravokScene.h"

#include "tools/scenegen/format/MeshWriter.h"
#include "tools/scenegen/format/TrackWriter.h"

#include <cmath>
#include <set>

namespace scenegen
{

namespace
{

constexpr float pi = 3.14159265358979f;
// Multiplying turns degrees into radians; dividing turns radians into degrees, as files() does for
// the camera's yaw.
constexpr float degrees = pi / 180.0f;

// Track kinds of the engine's segments.
constexpr std::int32_t scalarLinear = 2;
// Keys hold three values: the positions and the camera's focus use it.
constexpr std::int32_t vectorLinear = 3;
// Keys hold four values, a quaternion in the order x, y, z, w.
constexpr std::int32_t rotation = 4;
// Joints and props are keyed this often; the slerp between keys smooths the rest.
constexpr float poseKeySeconds = 0.5f;

// Where the figure stands: in the middle room of the hall, which the camera circles.
constexpr float figureX = 0.0f;
constexpr float figureZ = -92.0f;

// The hall's three rooms, each 50 long, side by side along z.
constexpr float hallHalfWidth = 20.0f;
constexpr float roomLength = 50.0f;
constexpr float wallHeight = 16.0f;
// With a length of 50 the centres are at z -105, -55 and -5, so the hall runs from -130 to 20
// without gaps.
constexpr float firstRoomCentreZ = -105.0f;
constexpr int roomCount = 3;

// The built-in materials a scene of id 1 gets with torches and motion blur on and no shadow
// method: glow, motion blur, planar reflection, smoke and steam.
constexpr int builtInMaterials = 5;

using Vec3 = std::array<float, 3>;

// The props beside the figure, in the space of their root (which stands where the figure does):
// the crate bobs on its pivot and turns about y, the ring turns about x, the lamp glows.
constexpr Vec3 cratePivot{3.0f, 1.0f, 2.0f};
constexpr float crateHalfSize = 0.4f;
// The crate's centre moves between y 0.7 and 1.3, so its lower side stays at least 0.3 above the
// floor.
constexpr float crateBob = 0.3f;
constexpr Vec3 ringPivot{-3.0f, 1.5f, 1.0f};
constexpr float ringMajor = 0.6f;
constexpr float ringMinor = 0.12f;
constexpr Vec3 lampGlowAt{0.0f, 4.0f, 0.0f};
// The engine hangs a glow quad 1.5 either side of a glowing light, at scale 1, facing any way.
constexpr float glowHalfSize = 1.5f;
// How far from its upright axis the figure's limbs reach in any pose of its walk, how high, and
// how low: a swinging foot dips a little below the floor.
constexpr float figureReach = 1.0f;
// The head box of figureMesh ends at 1.98 in the bind pose, so this leaves 0.12 for the walk.
constexpr float figureTop = 2.1f;
constexpr float figureBottom = -0.1f;

Vec3 add(const Vec3& a, const Vec3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Vec3 mul(const Vec3& a, float s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}

// Right-handed: x cross y gives z. Swapping the arguments flips the result, and with it the side a
// grid faces.
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The vector must have a length above zero, because it is divided by that length.
Vec3 normalized(const Vec3& v)
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// A grid of cells over the parallelogram origin + s U + t V, facing U x V.
void addGrid(MeshRecord& m, const Vec3& origin, const Vec3& u, const Vec3& v, int cellsU, int cellsV)
{
    // The grid is flat, so its vertices share one normal and one tangent. U and V must not be
    // parallel, or the cross product has no length.
    const Vec3 normal = normalized(cross(u, v));
    const Vec3 tangent = normalized(u);
    // Indices start after the vertices already present, so grids can be added to one mesh one
    // after another. They have 16 bits, which limits a mesh to 65536 vertices.
    const auto base = static_cast<std::uint16_t>(m.positions.size());
    // There is one more vertex than cells each way: 10 by 8 cells give 11 * 9 = 99 vertices and 80
    // * 6 = 480 indices. Both cell counts must be at least 1, since they are divided by.
    for (int j = 0; j <= cellsV; ++j)
        for (int i = 0; i <= cellsU; ++i)
        {
            const float s = static_cast<float>(i) / static_cast<float>(cellsU);
            const float t = static_cast<float>(j) / static_cast<float>(cellsV);
            m.positions.push_back(add(origin, add(mul(u, s), mul(v, t))));
            m.normals.push_back(normal);
            m.tangents.push_back(tangent);
            // The first coordinates grow by 1 per cell, so a repeating texture shows once in each
            // cell; the second run from 0 to 1 over the whole grid.
            m.texCoords0.push_back({s * static_cast<float>(cellsU), t * static_cast<float>(cellsV)});
            m.texCoords1.push_back({s, t});
        }
    const int row = cellsU + 1;
    for (int j = 0; j < cellsV; ++j)
        for (int i = 0; i < cellsU; ++i)
        {
            // The corners a, b, c, d go round the cell along U and then V, so both triangles run
            // counter-clockwise seen from the side of the normal. A single cell gives 0 1 3 and 0
            // 3 2.
            const auto a = static_cast<std::uint16_t>(base + j * row + i);
            const auto b = static_cast<std::uint16_t>(a + 1);
            const auto c = static_cast<std::uint16_t>(a + row + 1);
            const auto d = static_cast<std::uint16_t>(a + row);
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
}

// An axis-aligned box facing outwards; influences by height: low at its bottom, high at its top.
void addBox(MeshRecord& m, const Vec3& lo, const Vec3& hi, const std::vector<Influence>& low = {},
            const std::vector<Influence>& high = {})
{
    const Vec3 size{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const Vec3 x{size[0], 0, 0}, y{0, size[1], 0}, z{0, 0, size[2]};
    // Remembers where this box starts, so that influences are added for its own vertices and not
    // again for earlier ones.
    const std::size_t first = m.positions.size();
    // Each face: its corner and two edges whose cross product points out.
    addGrid(m, {hi[0], lo[1], lo[2]}, y, z, 1, 1);
    addGrid(m, lo, z, y, 1, 1);
    addGrid(m, {lo[0], hi[1], lo[2]}, z, x, 1, 1);
    addGrid(m, lo, x, z, 1, 1);
    addGrid(m, {lo[0], lo[1], hi[2]}, x, y, 1, 1);
    addGrid(m, lo, y, x, 1, 1);
    if (!m.skinned)
        return;
    // Skinned meshes carry influences in place of the second coordinates.
    m.texCoords1.clear();
    // Influences run parallel to the positions, one list per vertex. The comparison is exact
    // because a bottom vertex is lo[1] plus zero.
    for (std::size_t v = first; v < m.positions.size(); ++v)
        m.influences.push_back(m.positions[v][1] <= lo[1] ? low : high);
}

// The same box seen from inside.
void addInnerBox(MeshRecord& m, const Vec3& lo, const Vec3& hi)
{
    const std::size_t firstVertex = m.positions.size();
    const std::size_t firstIndex = m.indices.size();
    addBox(m, lo, hi);
    // Normals and winding both have to turn round: the normals for the lighting, the order of the
    // corners for face culling.
    for (std::size_t v = firstVertex; v < m.normals.size(); ++v)
        m.normals[v] = mul(m.normals[v], -1.0f);
    // Exchanging two corners reverses a triangle. The first index of each stays put, so the step
    // of 3 must start at a triangle's start.
    for (std::size_t i = firstIndex; i < m.indices.size(); i += 3)
        std::swap(m.indices[i + 1], m.indices[i + 2]);
}

// The hoop lies in the xz plane round the y axis: angle a runs along the hoop, b round the tube.
// The indices count from 0, so the mesh must be empty when this is called.
void addTorus(MeshRecord& m, float major, float minor, int around, int across)
{
    // Both loops include their end, which doubles the vertices at the seams so that the texture
    // coordinates can reach 1 there. 12 by 6 cells give 13 * 7 = 91 vertices.
    for (int i = 0; i <= around; ++i)
        for (int j = 0; j <= across; ++j)
        {
            const float a = 2 * pi * static_cast<float>(i) / static_cast<float>(around);
            const float b = 2 * pi * static_cast<float>(j) / static_cast<float>(across);
            const Vec3 n{std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
            // The centre of the tube lies at distance major from the axis; the normal times minor
            // leads from there to the surface.
            m.positions.push_back(
                {std::cos(a) * major + minor * n[0], minor * n[1], std::sin(a) * major + minor * n[2]});
            m.normals.push_back(n);
            // The direction in which the hoop runs as a grows; it already has length 1.
            m.tangents.push_back({-std::sin(a), 0.0f, std::cos(a)});
            m.texCoords0.push_back({static_cast<float>(i) / static_cast<float>(around),
                                    static_cast<float>(j) / static_cast<float>(across)});
            m.texCoords1.push_back(m.texCoords0.back());
        }
    const int row = across + 1;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j)
        {
            const auto a = static_cast<std::uint16_t>(i * row + j);
            const auto b = static_cast<std::uint16_t>(a + row);
            const auto c = static_cast<std::uint16_t>(b + 1);
            const auto d = static_cast<std::uint16_t>(a + 1);
            // The first triangle goes round the tube and then along the hoop, which makes it face
            // outwards: at a = b = 0 that is y cross z, the x direction of the normal.
            m.indices.insert(m.indices.end(), {a, d, c, a, c, b});
        }
}

// Components a track kind does not use stay 0.
TrackKey key(float seconds, float a, float b = 0.0f, float c = 0.0f, float d = 0.0f)
{
    TrackKey k;
    k.seconds = seconds;
    k.value[0] = a;
    k.value[1] = b;
    k.value[2] = c;
    k.value[3] = d;
    return k;
}

// A rotation about a unit axis, stored x, y, z, w.
TrackKey rotationKey(float seconds, const Vec3& axis, float angleDegrees)
{
    // A quaternion holds half the angle: 90 degrees about y give (0, 0.707, 0, 0.707). The axis
    // must have length 1, or the result is not a rotation.
    const float h = 0.5f * angleDegrees * degrees;
    return key(seconds, axis[0] * std::sin(h), axis[1] * std::sin(h), axis[2] * std::sin(h), std::cos(h));
}

// Keys over the whole test of an angle that follows the function of time.
template <typename Angle> std::string rotationTrack(const Vec3& axis, Angle angle)
{
    std::vector<TrackKey> keys;
    // The bound lies half a step past the end, so rounding in the sum cannot lose the key at the
    // end of the test.
    for (float t = 0.0f; t <= DravokScene::durationSeconds + 0.5f * poseKeySeconds; t += poseKeySeconds)
        keys.push_back(rotationKey(t, axis, angle(t)));
    return trackBytes(*keyframeTrack(rotation, keys));
}

// Elements 12 to 14 are the translation of the matrix. A constant track takes four values, the
// last unused here.
std::string fixedPositionTrack(const Matrix& local)
{
    const float value[4] = {local[12], local[13], local[14], 0.0f};
    return trackBytes(*constantTrack(value));
}

std::string actorLineText(const DravokScene::ActorEntry& actor)
{
    return actor.name + " _ _\n";
}

// The words depend on the type: a mesh has its file and material, a light or emitter the name of
// its file. Without words nothing is added, so the fields stay one space apart. The local matrix
// comes before the inverse bind.
std::string nodeLineText(const DravokScene::NodeLine& n)
{
    std::string line = n.name + " " + n.parent + " " + n.type;
    if (!n.words.empty())
        line += " " + n.words;
    return line + " " + numbers(n.local) + " " + numbers(n.inverseBind) + "\n";
}

// A figure joint: its name, its parent and where it is in the bind pose (figure space).
struct Joint
{
    const char* name;
    // Either another joint of the table or "figure_root", which describeFigure adds itself.
    const char* parent;
    Vec3 position;
};

// Built on the first call and shared from then on. Parents stand before their children, and left
// limbs lie at positive x. The names matter beyond this table: swingOf picks a movement by them
// and figureMesh leans on them.
const std::vector<Joint>& figureJoints()
{
    static const std::vector<Joint> joints = {
        {"hips", "figure_root", {0.0f, 1.0f, 0.0f}},
        {"spine", "hips", {0.0f, 1.2f, 0.0f}},
        {"chest", "spine", {0.0f, 1.42f, 0.0f}},
        {"neck", "chest", {0.0f, 1.62f, 0.0f}},
        {"head", "neck", {0.0f, 1.72f, 0.0f}},
        {"l_upperarm", "chest", {0.24f, 1.62f, 0.0f}},
        {"l_forearm", "l_upperarm", {0.24f, 1.32f, 0.0f}},
        {"l_hand", "l_forearm", {0.24f, 1.06f, 0.0f}},
        {"r_upperarm", "chest", {-0.24f, 1.62f, 0.0f}},
        {"r_forearm", "r_upperarm", {-0.24f, 1.32f, 0.0f}},
        {"r_hand", "r_forearm", {-0.24f, 1.06f, 0.0f}},
        {"l_thigh", "hips", {0.1f, 0.95f, 0.0f}},
        {"l_shin", "l_thigh", {0.1f, 0.52f, 0.0f}},
        {"l_foot", "l_shin", {0.1f, 0.08f, 0.0f}},
        {"r_thigh", "hips", {-0.1f, 0.95f, 0.0f}},
        {"r_shin", "r_thigh", {-0.1f, 0.52f, 0.0f}},
        {"r_foot", "r_shin", {-0.1f, 0.08f, 0.0f}},
    };
    return joints;
}

// How each joint swings: about an axis, around a rest angle, with an amplitude, a period and
// a phase (a walk in place: arms and legs in opposition).
struct Swing
{
    Vec3 axis;
    // In degrees, like the amplitude.
    float rest;
    float amplitude;
    // In seconds.
    float period;
    // In radians, unlike the two angles: it is added inside the sine.
    float phase;
};

// Picks the movement by name. Joints without a row of their own, which are the neck, hands and
// feet, get the small nod at the end.
Swing swingOf(const std::string& joint)
{
    const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const bool left = joint[0] == 'l';
    // Half a period apart, so the left and right limbs move against each other. For joints of the
    // trunk with their own row the value is not used.
    const float side = left ? 0.0f : pi;
    if (joint == "hips")
        return {y, 0.0f, 10.0f, 4.0f, 0.0f};
    if (joint == "spine")
        return {z, 0.0f, 5.0f, 3.0f, 0.0f};
    // The same axis and period as the hips, half a period later: at 1 s the hips turn by 10
    // degrees and the chest by -8, which keeps the upper body nearly straight.
    if (joint == "chest")
        return {y, 0.0f, 8.0f, 4.0f, pi};
    if (joint == "head")
        return {y, 0.0f, 25.0f, 6.0f, 0.0f};
    if (joint.find("upperarm") != std::string::npos)
        return {x, 0.0f, 35.0f, 2.0f, side};
    // Swings between -40 and -20 degrees, so the elbow stays bent.
    if (joint.find("forearm") != std::string::npos)
        return {x, -30.0f, 10.0f, 2.0f, side};
    // The extra half period sets a leg against the arm of its own side: at 0.5 s the left arm is
    // at 35 degrees and the left thigh at -25.
    if (joint.find("thigh") != std::string::npos)
        return {x, 0.0f, 25.0f, 2.0f, side + pi};
    // Runs from 0 to 30 degrees, so the knee bends one way and does not pass straight.
    if (joint.find("shin") != std::string::npos)
        return {x, 15.0f, 15.0f, 2.0f, side};
    return {x, 0.0f, 5.0f, 2.0f, side};
}

std::vector<Influence> only(const char* joint)
{
    return {{joint, 1.0f}};
}

std::vector<Influence> blend(const char* a, const char* b)
{
    return {{a, 0.5f}, {b, 0.5f}};
}

// The figure's body: a box per bone, each end leaning on the joints that meet there (at most four).
MeshRecord figureMesh()
{
    MeshRecord m;
    // Must be set before the first box, because addBox reads it to decide whether to store
    // influences.
    m.skinned = true;
    // The weights of an end add up to 1, here 0.5 + 0.25 + 0.25; otherwise the skin would shrink
    // or grow as the joints move.
    addBox(m, {-0.16f, 0.9f, -0.1f}, {0.16f, 1.2f, 0.1f},
           {{"hips", 0.5f}, {"l_thigh", 0.25f}, {"r_thigh", 0.25f}}, blend("hips", "spine"));
    addBox(m, {-0.15f, 1.2f, -0.1f}, {0.15f, 1.42f, 0.1f}, only("spine"), blend("spine", "chest"));
    addBox(m, {-0.2f, 1.42f, -0.11f}, {0.2f, 1.62f, 0.11f}, only("chest"),
           {{"chest", 0.4f}, {"neck", 0.2f}, {"l_upperarm", 0.2f}, {"r_upperarm", 0.2f}});
    addBox(m, {-0.05f, 1.62f, -0.05f}, {0.05f, 1.72f, 0.05f}, only("neck"), blend("neck", "head"));
    addBox(m, {-0.1f, 1.72f, -0.11f}, {0.1f, 1.98f, 0.11f}, only("head"), only("head"));
    // The limbs are built once per side by mirroring x. The distances 0.24 and 0.1 are those of
    // the arm and leg joints in figureJoints and must change with them.
    for (const float side : {1.0f, -1.0f})
    {
        const bool left = side > 0.0f;
        const float arm = 0.24f * side;
        const float leg = 0.1f * side;
        const char* upperarm = left ? "l_upperarm" : "r_upperarm";
        const char* forearm = left ? "l_forearm" : "r_forearm";
        const char* hand = left ? "l_hand" : "r_hand";
        const char* thigh = left ? "l_thigh" : "r_thigh";
        const char* shin = left ? "l_shin" : "r_shin";
        const char* foot = left ? "l_foot" : "r_foot";
        // A limb hangs down from its joint, so its lower end lies where the next joint is: y 1.32
        // is both the bottom of the upper arm and the place of the forearm joint. Sharing that end
        // half and half makes the elbow bend smoothly.
        addBox(m, {arm - 0.05f, 1.32f, -0.05f}, {arm + 0.05f, 1.62f, 0.05f}, blend(upperarm, forearm),
               only(upperarm));
        addBox(m, {arm - 0.045f, 1.06f, -0.045f}, {arm + 0.045f, 1.32f, 0.045f}, blend(forearm, hand),
               only(forearm));
        addBox(m, {arm - 0.04f, 0.9f, -0.03f}, {arm + 0.04f, 1.06f, 0.03f}, only(hand), only(hand));
        addBox(m, {leg - 0.07f, 0.52f, -0.07f}, {leg + 0.07f, 0.95f, 0.07f}, blend(thigh, shin), only(thigh));
        addBox(m, {leg - 0.06f, 0.08f, -0.06f}, {leg + 0.06f, 0.52f, 0.06f}, blend(shin, foot), only(shin));
        addBox(m, {leg - 0.05f, 0.0f, -0.2f}, {leg + 0.05f, 0.08f, 0.06f}, only(foot), only(foot));
    }
    return m;
}

MeshRecord boxMesh(const Vec3& lo, const Vec3& hi)
{
    MeshRecord m;
    addBox(m, lo, hi);
    return m;
}

MeshRecord gridMesh(const Vec3& origin, const Vec3& u, const Vec3& v, int cellsU, int cellsV)
{
    MeshRecord m;
    addGrid(m, origin, u, v, cellsU, cellsV);
    return m;
}

// Adds two entries per material, such as materials/wood and materials/wood.cfg; the settings are
// in the second.
void putMaterial(std::map<std::string, std::string>& files, const std::string& name,
                 const std::string& config)
{
    const std::string folder = std::string(DravokScene::dataPath) + "materials/";
    files[folder + name] = "";
    files[folder + name + ".cfg"] = config;
}

// A picture from a function of its texel centre in [0, 1) squared to RGBA.
template <typename Shade> Picture picture(const std::string& path, unsigned size, Shade shade)
{
    Picture p{path, size, size, {}};
    // Texels go row by row with four bytes each, so a picture of 32 by 32 holds 4096 bytes.
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x)
        {
            // The half moves the sample to the middle of the texel: with 32 texels the first is at
            // 0.015625 and the last at 0.984375.
            const std::array<float, 4> c = shade((static_cast<float>(x) + 0.5f) / static_cast<float>(size),
                                                 (static_cast<float>(y) + 0.5f) / static_cast<float>(size));
            // Clamped before it is scaled, so a value outside 0 to 1 cannot wrap round in a byte;
            // 0.5 becomes 128.
            for (float v : c)
                p.rgba.push_back(
                    static_cast<std::uint8_t>(std::lround(255.0f * std::fmin(std::fmax(v, 0.0f), 1.0f))));
        }
    return p;
}

// Is 1 in the middle of the picture and falls evenly to 0 at a distance of 0.5; the corners,
// further out, are held at 0.
float radial(float x, float y)
{
    const float dx = x - 0.5f, dy = y - 0.5f;
    return std::fmax(0.0f, 1.0f - 2.0f * std::sqrt(dx * dx + dy * dy));
}

} // namespace

DravokScene::DravokScene()
{
    describeFigure();
    describeProps();
    describeRooms();
    describeCamera();
    // Has to come last: it reads the camera keys and the room lines filled above. If an object is
    // too near, the exception leaves the constructor and no scene exists.
    requireClearPath(camera, objectBoxes());
}

std::vector<std::string> DravokScene::jointNames() const
{
    std::vector<std::string> names;
    for (const Joint& j : figureJoints())
        names.push_back(j.name);
    return names;
}

// Writes the figure from the joint table: a node and two tracks per joint, then the skin mesh that
// hangs on them.
void DravokScene::describeFigure()
{
    const std::string animations = std::string(dataPath) + "animations/";
    ActorEntry figure{figureActor, {}};
    figure.nodes.push_back(
        {"figure_root", figureActor, "_", "", translationMatrix(figureX, 0.0f, figureZ), identityMatrix()});
    for (const Joint& j : figureJoints())
    {
        // Stays at the origin for the hips, whose parent is not in the table, so their local
        // offset is their own position.
        Vec3 parent{0.0f, 0.0f, 0.0f};
        for (const Joint& p : figureJoints())
            if (std::string(p.name) == j.parent)
                parent = p.position;
        // The table holds places in figure space, while a node needs its offset from its parent:
        // the left forearm gets 1.32 - 1.62 = -0.3 in y.
        const Matrix local = translationMatrix(j.position[0] - parent[0], j.position[1] - parent[1],
                                               j.position[2] - parent[2]);
        // Bind-pose joints are unrotated: the inverse bind only moves the joint back to the origin.
        figure.nodes.push_back({j.name, j.parent, "_", "", local,
                                translationMatrix(-j.position[0], -j.position[1], -j.position[2])});
        const Swing s = swingOf(j.name);
        // Joints only turn, so the position track holds the same offset as the node.
        extraFiles[animations + j.name + "_position_track"] = fixedPositionTrack(local);
        // The swing is captured by value, and its sine gives degrees, which is what rotationKey
        // expects.
        extraFiles[animations + j.name + "_orientation_track"] =
            rotationTrack(s.axis, [s](float t)
                          { return s.rest + s.amplitude * std::sin(2 * pi * t / s.period + s.phase); });
    }
    // The skin's vertices are already in figure space, so it sits on the root without a movement
    // of its own. counts() takes the material from behind the first space of the words.
    figure.nodes.push_back({"figure_skin", "figure_root", "skinned_mesh", "figure.mesh skin_mat",
                            identityMatrix(), identityMatrix()});
    extraFiles[std::string(dataPath) + "meshes/figure.mesh"] = meshBytes(figureMesh());
    actors.push_back(figure);
}

// Builds the second actor, with its root at the figure's place. The tracks move the two pivots;
// the crate and ring below them stay at identity and follow.
void DravokScene::describeProps()
{
    const std::string folder = dataPath;
    const std::string animations = folder + "animations/";
    ActorEntry props{"xActor_dravok_props", {}};
    props.nodes.push_back(
        {"props_root", props.name, "_", "", translationMatrix(figureX, 0.0f, figureZ), identityMatrix()});
    // A crate bobbing and turning on its pivot, a ring spinning on another.
    props.nodes.push_back({"crate_pivot", "props_root", "_", "",
                           translationMatrix(cratePivot[0], cratePivot[1], cratePivot[2]), identityMatrix()});
    props.nodes.push_back(
        {"crate", "crate_pivot", "mesh", "crate.mesh wood", identityMatrix(), identityMatrix()});
    props.nodes.push_back({"ring_pivot", "props_root", "_", "",
                           translationMatrix(ringPivot[0], ringPivot[1], ringPivot[2]), identityMatrix()});
    props.nodes.push_back(
        {"ring", "ring_pivot", "mesh", "ring.mesh metal", identityMatrix(), identityMatrix()});
    props.nodes.push_back({"lamp_glow_light", "props_root", "light", "lamp_glow",
                           translationMatrix(lampGlowAt[0], lampGlowAt[1], lampGlowAt[2]), identityMatrix()});
    props.nodes.push_back({"lamp_flicker_light", "props_root", "light", "lamp_flicker",
                           translationMatrix(4.0f, 3.0f, -4.0f), identityMatrix()});
    props.nodes.push_back({"steam_vent", "props_root", "emitter", "steam_vent",
                           translationMatrix(-2.0f, 0.0f, -3.0f), identityMatrix()});

    std::vector<TrackKey> bob;
    // Each key holds the pivot's full position, not just the bob. At 0.5 s the height is 1 + 0.3 *
    // sin(60 degrees), about 1.26.
    for (float t = 0.0f; t <= durationSeconds + 0.5f * poseKeySeconds; t += poseKeySeconds)
        bob.push_back(
            key(t, cratePivot[0], cratePivot[1] + crateBob * std::sin(2 * pi * t / 3.0f), cratePivot[2]));
    extraFiles[animations + "crate_pivot_position_track"] = trackBytes(*keyframeTrack(vectorLinear, bob));
    // A full turn takes 12 s. Neighbouring keys are 15 degrees apart, far below the half turn at
    // which a slerp could go the wrong way.
    extraFiles[animations + "crate_pivot_orientation_track"] =
        rotationTrack({0.0f, 1.0f, 0.0f}, [](float t) { return 30.0f * t; });
    // Node 3 is the ring's pivot by the order of the calls above; adding a node before it changes
    // the index.
    extraFiles[animations + "ring_pivot_position_track"] = fixedPositionTrack(props.nodes[3].local);
    extraFiles[animations + "ring_pivot_orientation_track"] =
        rotationTrack({1.0f, 0.0f, 0.0f}, [](float t) { return 45.0f * t; });

    // Centred on the origin, so the crate turns about its own middle.
    extraFiles[folder + "meshes/crate.mesh"] = meshBytes(boxMesh(
        {-crateHalfSize, -crateHalfSize, -crateHalfSize}, {crateHalfSize, crateHalfSize, crateHalfSize}));
    MeshRecord ring;
    // The hoop's axis is y and the pivot turns about x, so the ring tumbles instead of spinning
    // unseen in its own plane.
    addTorus(ring, ringMajor, ringMinor, 12, 6);
    extraFiles[folder + "meshes/ring.mesh"] = meshBytes(ring);

    // The file name is the word given to the light's node. This is the one light with a glow,
    // which counts() and the glow box in objectBoxes rely on.
    extraFiles[folder + "lights/lamp_glow"] = "type omni\ncolor 1 0.85 0.6\nintensity 6\nglow 1\n";
    extraFiles[folder + "lights/lamp_flicker"] =
        "type spot\ncolor 1 0.6 0.3\nintensity 3\nfov 60\nflicker 1\n"
        "cast_shadow 1\n";
    extraFiles[folder + "emitters/steam_vent"] =
        "type steam\nrate 30\nmin_initial_velocity 0.5\n"
        "max_initial_velocity 1\nmin_initial_lifetime 1\n"
        "max_initial_lifetime 2\naccelerationY 0.3\ncolor 0.9 0.9 0.9\n";
    actors.push_back(props);
}

// The rooms share three meshes, built round z 0 and moved into place by the matrix of each room
// line.
void DravokScene::describeRooms()
{
    const std::string meshes = std::string(dataPath) + "meshes/";
    const float halfLength = 0.5f * roomLength;
    // The order of the edges sets the side that is seen: z cross x points up. Cells of 5 by 5 fill
    // the 50 by 40 floor.
    extraFiles[meshes + "floor.mesh"] = meshBytes(
        gridMesh({-hallHalfWidth, 0.0f, -halfLength}, {0, 0, roomLength}, {2 * hallHalfWidth, 0, 0}, 10, 8));
    // y cross z is +x, so this wall faces into the hall; the right wall swaps its edges to face
    // -x.
    extraFiles[meshes + "wall_left.mesh"] = meshBytes(
        gridMesh({-hallHalfWidth, 0.0f, -halfLength}, {0, wallHeight, 0}, {0, 0, roomLength}, 4, 10));
    extraFiles[meshes + "wall_right.mesh"] = meshBytes(
        gridMesh({hallHalfWidth, 0.0f, -halfLength}, {0, 0, roomLength}, {0, wallHeight, 0}, 10, 4));
    // The box is far larger than the hall and seen from inside, so it closes the view in every
    // direction.
    extraFiles[meshes + "sky.mesh"] = []
    {
        MeshRecord m;
        addInnerBox(m, {-400.0f, -20.0f, -500.0f}, {400.0f, 250.0f, 400.0f});
        return meshBytes(m);
    }();
    for (int r = 0; r < roomCount; ++r)
    {
        // Gives xRoom_01 to xRoom_03. counts() tells rooms from the sky by the start of this name.
        const std::string room = "xRoom_0" + std::to_string(r + 1);
        const Matrix at =
            translationMatrix(0.0f, 0.0f, firstRoomCentreZ + roomLength * static_cast<float>(r));
        roomLines.push_back({room + "_floor", room, "floor.mesh", "stone_floor", at});
        roomLines.push_back({room + "_wall_left", room, "wall_left.mesh", "brick_wall", at});
        roomLines.push_back({room + "_wall_right", room, "wall_right.mesh", "brick_wall", at});
    }
    roomLines.push_back({"sky_dome", "xSky", "sky.mesh", unfiledMaterial, identityMatrix()});

    // The portal between the second and third rooms, across the hall.
    const float z = firstRoomCentreZ + 1.5f * roomLength;
    // At z -30, with the corners in order round the opening; files() writes them in this order.
    portalVertices = {{-hallHalfWidth, 0.0f, z},
                      {hallHalfWidth, 0.0f, z},
                      {hallHalfWidth, wallHeight, z},
                      {-hallHalfWidth, wallHeight, z}};
}

void DravokScene::describeCamera()
{
    // From the start position the path tracer's checks name, round the figure.
    const auto at = [](float seconds, Vec3 eye, float targetY, float fov) {
        // Looks at the figure's axis. The height passed is that of the eye in each key below,
        // which keeps the view level; it has to, because files() writes only a turn about y.
        return CameraKey{seconds, eye, {figureX, targetY, figureZ}, fov};
    };
    // Keys must be in order of time. The first eye position is repeated as text in the scene file
    // written by files(), so the two must change together.
    camera = {{0.0f, {7.5f, 2.5f, -65.0f}, {7.5f, 2.5f, -66.0f}, 49.0f},
              at(8.0f, {6.0f, 2.5f, -72.0f}, 2.5f, 49.0f),
              at(16.0f, {3.0f, 2.2f, -80.0f}, 2.2f, 52.0f),
              at(24.0f, {-4.0f, 2.0f, -84.0f}, 2.0f, 55.0f),
              at(32.0f, {-8.0f, 2.5f, -92.0f}, 2.5f, 55.0f),
              at(40.0f, {-5.0f, 3.0f, -100.0f}, 3.0f, 52.0f),
              at(48.0f, {4.0f, 3.0f, -101.0f}, 3.0f, 50.0f),
              at(durationSeconds, {8.0f, 2.5f, -92.0f}, 2.5f, 49.0f)};
}

// Gives boxes in world space that hold each object through its whole animation, so the camera
// check needs no times for the objects.
std::vector<ObjectBox> DravokScene::objectBoxes() const
{
    const Vec3 root{figureX, 0.0f, figureZ};
    // A box round a place of the props' root, reaching as far as given along each axis.
    const auto around = [&root](const char* name, const Vec3& at, const Vec3& reach)
    {
        ObjectBox box{name, {}, {}};
        for (int i = 0; i < 3; ++i)
        {
            box.lo[i] = root[i] + at[i] - reach[i];
            box.hi[i] = root[i] + at[i] + reach[i];
        }
        return box;
    };
    // Turning carries a crate's corner, a ring's hoop and a quad's corner out to their half diagonal.
    const float crateAcross = crateHalfSize * std::sqrt(2.0f);
    // 0.72 along each axis: the ring turns about x alone, but its hoop reaches that far in x as
    // well.
    const float ringAcross = ringMajor + ringMinor;
    // A quad facing any way stays within a ball of 1.5 * 1.414, about 2.12.
    const float glowAcross = glowHalfSize * std::sqrt(2.0f);
    // The figure's box has its middle at y 1 and reaches 1.1 up and down, which gives -0.1 to 2.1.
    // The crate adds its bob to its half size and so covers y 0.3 to 1.7.
    std::vector<ObjectBox> boxes = {
        around("figure_skin", {0.0f, 0.5f * (figureTop + figureBottom), 0.0f},
               {figureReach, 0.5f * (figureTop - figureBottom), figureReach}),
        around("crate", cratePivot, {crateAcross, crateHalfSize + crateBob, crateAcross}),
        around("ring", ringPivot, {ringAcross, ringAcross, ringAcross}),
        around("glow_mesh", lampGlowAt, {glowAcross, glowAcross, glowAcross}),
    };

    const float halfLength = 0.5f * roomLength;
    // Repeats the extents given to the meshes in describeRooms and must change with them. A wall
    // is flat, so its two x values are equal.
    const std::map<std::string, std::pair<Vec3, Vec3>> roomMeshes = {
        {"floor.mesh", {{-hallHalfWidth, 0.0f, -halfLength}, {hallHalfWidth, 0.0f, halfLength}}},
        {"wall_left.mesh", {{-hallHalfWidth, 0.0f, -halfLength}, {-hallHalfWidth, wallHeight, halfLength}}},
        {"wall_right.mesh", {{hallHalfWidth, 0.0f, -halfLength}, {hallHalfWidth, wallHeight, halfLength}}}};
    for (const RoomLine& r : roomLines)
    {
        const auto extent = roomMeshes.find(r.meshFile);
        // The sky has no entry: its box encloses the camera, so its distance would be 0 and every
        // path would be refused.
        if (extent == roomMeshes.end())
            continue;
        // Room meshes are only moved: the translation row of their matrix.
        const Vec3 at{r.local[12], r.local[13], r.local[14]};
        ObjectBox box{r.node, {}, {}};
        for (int i = 0; i < 3; ++i)
        {
            box.lo[i] = at[i] + extent->second.first[i];
            box.hi[i] = at[i] + extent->second.second[i];
        }
        boxes.push_back(box);
    }
    return boxes;
}

std::map<std::string, std::string> DravokScene::files() const
{
    // Works on a copy, so calling this again gives the same files.
    std::map<std::string, std::string> files = extraFiles;
    const std::string folder = dataPath;
    const std::string animations = folder + "animations/";

    // The camera position is the eye of the first camera key, written out by hand.
    files[sceneFile] = "<?xml version=\"1.0\"?>\n<XZB_SCENE_SETTINGS>\n"
                       "  <datapath>" +
                       folder + "</datapath>\n  <animation_multiplier>" + number(animationMultiplier) +
                       "</animation_multiplier>\n"
                       "  <torches_enabled>true</torches_enabled>\n  <mblur_enabled>true</mblur_enabled>\n"
                       "  <camera_position>7.5 2.5 -65</camera_position>\n</XZB_SCENE_SETTINGS>\n";

    // An actor's line is followed directly by the lines of its nodes, with parents before
    // children.
    std::string actorList;
    for (const ActorEntry& actor : actors)
    {
        actorList += actorLineText(actor);
        for (const NodeLine& n : actor.nodes)
            actorList += nodeLineText(n);
    }
    files[folder + "actors.txt"] = actorList;

    std::string roomList;
    for (const RoomLine& r : roomLines)
        roomList +=
            r.node + " " + r.room + " " + r.meshFile + " " + r.material + " " + numbers(r.local) + "\n";
    files[folder + "rooms.txt"] = roomList;
    std::string portalList;
    // One line per corner, with the same portal name on each.
    for (const auto& v : portalVertices)
        portalList += "portal xPortal1 " + numbers(v.data(), v.size()) + "\n";
    files[folder + "portals.txt"] = portalList;

    putMaterial(files, "stone_floor",
                "diffuse_intensity 0.9\nspecular_intensity 0.2\nspecular_exponent 16\n");
    putMaterial(files, "brick_wall", "diffuse_intensity 0.8\nspecular_intensity 0.1\nspecular_exponent 8\n");
    putMaterial(files, "skin_mat", "diffuse_intensity 1\nspecular_intensity 0.3\nspecular_exponent 24\n");
    putMaterial(files, "wood", "diffuse_intensity 0.85\nspecular_intensity 0.15\nspecular_exponent 12\n");
    putMaterial(files, "metal",
                "diffuse_intensity 0.6\nspecular_intensity 0.9\nreflect_intensity 0.5\n"
                "specular_exponent 64\n");
    putMaterial(files, "missing_mat", "diffuse_intensity 1\n");

    // The constant index 0 goes with cam0, the one camera written below.
    const float activeCamera[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    files[animations + "xCam_control_active_index_track"] = trackBytes(*constantTrack(activeCamera));
    std::vector<TrackKey> position, orientation, fov, focus;
    // One pass fills the four tracks, so their keys share the same times.
    for (const CameraKey& k : camera)
    {
        position.push_back(key(k.seconds, k.eye[0], k.eye[1], k.eye[2]));
        // The engine poses a camera turned by a about y to look along (sin a, 0, -cos a).
        const float dx = k.target[0] - k.eye[0], dz = k.target[2] - k.eye[2];
        // The first key looks along -z and gives 0; the last looks along -x and gives -90. The
        // division brings the angle to the degrees rotationKey takes.
        const float yaw = std::atan2(dx, -dz) / degrees;
        orientation.push_back(rotationKey(k.seconds, {0.0f, 1.0f, 0.0f}, yaw));
        fov.push_back(key(k.seconds, k.fov));
        focus.push_back(key(k.seconds, k.target[0], k.target[1], k.target[2]));
    }
    files[animations + "cam0_position_track"] = trackBytes(*keyframeTrack(vectorLinear, position));
    files[animations + "cam0_orientation_track"] = trackBytes(*keyframeTrack(rotation, orientation));
    files[animations + "cam0Shape_fov_track"] = trackBytes(*keyframeTrack(scalarLinear, fov));
    files[animations + "cam0_focus_position_track"] = trackBytes(*keyframeTrack(vectorLinear, focus));
    return files;
}

// The pictures are computed from formulas, so no image files are needed and the result does not
// depend on the scene's state.
std::vector<Picture> DravokScene::pictures() const
{
    constexpr unsigned size = 32;
    return {
        picture("glow.png", size,
                [](float x, float y)
                {
                    // Squaring lets the glow fade faster towards its rim: halfway out the alpha is
                    // 0.25 instead of 0.5.
                    const float g = radial(x, y);
                    return std::array<float, 4>{1.0f, 0.9f, 0.7f, g * g};
                }),
        picture("steam_sprite.png", size,
                [](float x, float y) {
                    return std::array<float, 4>{0.9f, 0.9f, 0.92f, radial(x, y)};
                }),
        picture("smoke_mask.png", size,
                [](float x, float y)
                {
                    // The product of sine and cosine lies between -1 and 1, so the grey stays
                    // within 0 to 1.
                    const float m = 0.5f + 0.5f * std::sin(9.0f * x) * std::cos(7.0f * y);
                    return std::array<float, 4>{m, m, m, 1.0f};
                }),
        picture("smoke_normal.png", size,
                [](float x, float y)
                {
                    // Red and green stay within 0.2 of the neutral 0.5 and blue is full, so the
                    // encoded normals lean only a little.
                    return std::array<float, 4>{0.5f + 0.2f * std::sin(6.0f * x),
                                                0.5f + 0.2f * std::cos(6.0f * y), 1.0f, 1.0f};
                }),
        picture(std::string(dataPath) + "images_ETC1/world.png", size,
                [](float x, float y) {
                    return std::array<float, 4>{0.3f + 0.4f * y, 0.4f + 0.3f * x, 0.8f - 0.3f * y, 1.0f};
                }),
    };
}

// Derives the totals from the same lists files() writes, so that most of them follow when the
// scene changes. The glow, portal, link and built-in material numbers are fixed here.
SceneCounts DravokScene::counts() const
{
    SceneCounts c;
    // A set, because several nodes share a material and it must count once.
    std::set<std::string> materialNames;
    for (const ActorEntry& actor : actors)
    {
        ++c.actors;
        for (const NodeLine& n : actor.nodes)
        {
            // "figure.mesh skin_mat" gives "skin_mat". Without a space, npos + 1 wraps to 0 and
            // the whole text is taken, but that happens just for types that do not use the
            // material.
            const std::string material = n.words.substr(n.words.find(' ') + 1);
            if (n.type == "skinned_mesh")
            {
                ++c.skinnedMeshes;
                materialNames.insert(material);
            }
            else if (n.type == "mesh")
            {
                ++c.rigidMeshes;
                materialNames.insert(material);
            }
            else if (n.type == "light")
                ++c.lights;
            else if (n.type == "emitter")
                ++c.emitters;
        }
    }
    // One light glows; its glow quad is a rigid mesh of its actor.
    c.glowMeshes = 1;
    // The crate, the ring and the glow quad make three.
    c.rigidMeshes += c.glowMeshes;
    c.joints = static_cast<int>(figureJoints().size());
    // Each room has three lines, so the set brings nine room meshes down to three rooms.
    std::set<std::string> rooms;
    for (const RoomLine& r : roomLines)
    {
        materialNames.insert(r.material);
        if (r.room.find("xRoom") != std::string::npos)
        {
            rooms.insert(r.room);
            ++c.roomMeshes;
        }
        else if (r.room.find("xSky") != std::string::npos)
            ++c.skyMeshes;
    }
    c.rooms = static_cast<int>(rooms.size());
    c.portals = 1;
    // The room graph of id 1 links xRoom_01-xRoom_02 and xRoom_02-xRoom_03 (through xPortal1)
    // among these rooms, and lets each of the three see the other two.
    c.portalLinks = 2;
    // A room sees itself and the others: 3 + 3 * 2 = 9.
    c.visibilityBits = c.rooms + c.rooms * (c.rooms - 1);
    // Counts materials by the names in use, including the sky's; a material that is written but
    // not named by a node or room line is left out.
    c.materials = builtInMaterials + static_cast<int>(materialNames.size());
    return c;
}

} // namespace scenegen
