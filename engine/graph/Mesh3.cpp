/*
 * Gathers the skinning data of a geometry. updateJointMatrices must run after the joint nodes have
 * their world matrices and before appendJointMatrices, which copies out what it stored.
 */
#include "engine/graph/Mesh3.h"

namespace QXE
{

Mesh3::Mesh3(const std::string& geometryName) : name(geometryName) {}

Mesh3::~Mesh3() = default;

void Mesh3::appendJointMatrices(std::vector<float>& out) const
{
    for (const Matrix4x4& m : jointMatrices)
        out.insert(out.end(), m.m, m.m + 16);
}

void Mesh3::getSkinningData(int jointBase, std::vector<float>& weights, std::vector<int>& joints) const
{
    // The shortest stream sets the count, so a geometry without normals adds nothing.
    const std::size_t count = std::min(normals.size(), std::min(jointWeights.size(), jointIndices.size()));
    for (std::size_t v = 0; v < count; ++v)
    {
        weights.insert(weights.end(), jointWeights[v].begin(), jointWeights[v].end());
        // A base of 32 turns index 5 into 37.
        for (std::uint8_t index : jointIndices[v])
            joints.push_back(jointBase + index);
    }
}

namespace
{

// The first three columns, column after column.
void storeRows(float* rows, const Matrix4x4& j)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            rows[4 * c + r] = j(r, c);
}

} // namespace

void Mesh3::updateJointMatrices()
{
    // Joints past the 32nd are left out, and unused slots keep their earlier values.
    const std::size_t count = std::min<std::size_t>(jointNodes.size(), maxJoints);
    for (std::size_t i = 0; i < count; ++i)
    {
        const Node& joint = *jointNodes[i];
        multiply(jointMatrices[i], joint.inverseBindMatrix, joint.worldMatrix);
        storeRows(jointRows[i], jointMatrices[i]);
        // Both poses use the same inverse bind matrix, so the two sets of rows differ only by the
        // joint's motion.
        Matrix4x4 previous;
        multiply(previous, joint.inverseBindMatrix, joint.previousWorldMatrix);
        storeRows(previousJointRows[i], previous);
    }
}

} // namespace QXE
