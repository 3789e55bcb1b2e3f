#include "tests/cl_morlund/Node.h"

#include "cvx/cl/Buffer.h"
#include "cvx/media/Image.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/ScriptError.h"
#include "tests/cl_morlund/WorkQueue.h"

#include <algorithm>
#include <cmath>
#include <set>

void Node::setAttribute(int id, NodeAttribute* attribute)
{
    attributes[id] = attribute;
}

NodeAttribute* Node::getAttribute(int id)
{
    const auto found = attributes.find(id);
    return found == attributes.end() ? nullptr : found->second;
}

void Node::connect(Node* input)
{
    if (std::find(inputs.begin(), inputs.end(), input) == inputs.end())
        inputs.push_back(input);
}

void Node::evaluate()
{
    const size_t count = inputs.size();
    for (size_t i = 0; i < count; ++i)
        inputs[i]->evaluate();
    process();
}

bool Node::reaches(const Node* node) const
{
    // Walks with its own list instead of recursing, so a deep graph cannot exhaust the stack.
    std::vector<const Node*> open{this};
    std::set<const Node*> seen{this};
    while (!open.empty())
    {
        const Node* current = open.back();
        open.pop_back();
        if (current == node)
            return true;
        for (const Node* input : current->inputs)
            if (seen.insert(input).second)
                open.push_back(input);
    }
    return false;
}

namespace
{
template <typename T> T blend(T a, T b, float x);

template <> float blend(float a, float b, float x)
{
    return a + (b - a) * x;
}

template <> int blend(int a, int b, float x)
{
    const float value = static_cast<float>(a) + static_cast<float>(static_cast<long long>(b) - a) * x;
    // Outside the int range (or not a number) the truncation has no value: keep the start.
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return a;
    return static_cast<int>(value);
}

template <typename T> const char* typeName();
template <> const char* typeName<int>()
{
    return "int";
}
template <> const char* typeName<float>()
{
    return "float";
}
} // namespace

template <typename T> std::string ValueAttribute<T>::kindName()
{
    return std::string("ValueAttribute<") + typeName<T>() + ">";
}

template <typename T>
T ValueAttribute<T>::interpolate(const ValueAttribute& a, const ValueAttribute& b, float x)
{
    return blend(a.value, b.value, x);
}

template <int N, typename T> std::string VectorAttribute<N, T>::kindName()
{
    return "VectorAttribute<" + std::to_string(N) + ", " + typeName<T>() + ">";
}

template <int N, typename T>
VectorAttribute<N, T> VectorAttribute<N, T>::interpolateAll(const VectorAttribute& a,
                                                            const VectorAttribute& b, float x)
{
    VectorAttribute result;
    for (int i = 0; i < N; ++i)
        result.values[i] = blend(a.values[i], b.values[i], x);
    return result;
}

template class ValueAttribute<int>;
template class ValueAttribute<float>;
template class VectorAttribute<2, int>;
template class VectorAttribute<2, float>;
template class VectorAttribute<3, int>;
template class VectorAttribute<3, float>;

ImageAttribute::ImageAttribute(int width, int height, const void* pixels)
{
    createImage(width, height, pixels);
}

ImageAttribute::~ImageAttribute() = default;

void ImageAttribute::createImage(int width, int height, const void* pixels)
{
    OClEnvironment* environment = OClEnvironment::instance();
    if (!environment)
        throw ScriptError("image attribute without an OpenCL environment");
    environment->checkImageSize(width, height, "imageAttribute");
    image_.reset();
    const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
    const cl_mem_flags flags = CL_MEM_READ_WRITE | (pixels ? CL_MEM_COPY_HOST_PTR : 0);
    image_ =
        std::make_unique<cvx::cl::Image2D>(environment->context(), flags, format, static_cast<size_t>(width),
                                           static_cast<size_t>(height), 0, const_cast<void*>(pixels));
}

void ImageAttribute::setPixels(const cvx::Image& picture, const std::string& name)
{
    if (picture.format != cvx::Image::RGBA ||
        picture.pixels.size() < size_t(picture.width) * picture.height * 4)
        throw ScriptError("picture " + name + " is not 8-bit RGBA");
    if (!image_)
    {
        createImage(static_cast<int>(picture.width), static_cast<int>(picture.height), picture.pixels.data());
        return;
    }
    if (picture.width != image_->width() || picture.height != image_->height())
        throw ScriptError("picture " + name + " is " + std::to_string(picture.width) + "x" +
                          std::to_string(picture.height) + ", the image attribute " +
                          std::to_string(image_->width()) + "x" + std::to_string(image_->height()));
    OClQueue* queue = OClEnvironment::instance()->queue(0);
    if (!queue)
        throw ScriptError(std::string("no work queue for the pixels of picture ") + name);
    queue->record<OClWriteImage2D>(image_.get(), picture.pixels.data(), true, false);
}
