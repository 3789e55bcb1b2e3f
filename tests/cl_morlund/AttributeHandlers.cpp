/*
 * Creates script attributes and moves values between them and the script session. Each create()
 * reads its arguments from the session in order and throws ScriptError for a wrong type. Each
 * setValue() checks the attribute's type before reading, so a false result means that the
 * attribute belongs to another handler and the session's value has not been consumed. Images take
 * their pixels from a picture file, loaded under the run's memory budget.
 */
#include "tests/cl_morlund/AttributeHandlers.h"

#include "cvx/media/PNG.h"
#include "tests/cl_morlund/DataFolder.h"
#include "tests/cl_morlund/ScriptSession.h"
#include "zu/ConfinedOpen.h"

namespace
{

// True means that the attribute had this type and a value was read, not that it was stored: a
// value that is not a list of exactly N elements of E leaves the vector as it was.
template <int N, typename E> bool setVector(NodeAttribute* attribute, ScriptSession& session)
{
    auto* vector = dynamic_cast<VectorAttribute<N, E>*>(attribute);
    if (!vector)
        return false;
    Variant value;
    session.readValue(value);
    const std::vector<E>* list = value.get<std::vector<E>>();
    if (list && list->size() == static_cast<size_t>(N))
        for (int i = 0; i < N; ++i)
            vector->values[i] = (*list)[static_cast<size_t>(i)];
    return true;
}

// A picture below the run's read folder. Its bytes are charged to charge while it is set: the
// file's before it is read, its pixels', once their size is one the device holds as an image,
// before any row is decoded.
cvx::Image loadPicture(ScriptSession& session, const std::string& name, QXE::MemoryCharge& charge)
{
    cvx::PNG::LoadBounds bounds;
    bounds.charge = &charge;
    bounds.what = "picture " + name;
    OClEnvironment& environment = session.environment("picture " + name);
    // The lambda refers to bounds and environment by reference and is stored in bounds itself, so
    // it must not be used after this function returns.
    bounds.checkSize = [&environment, &bounds](std::uint32_t width, std::uint32_t height)
    { environment.checkImageSize(width, height, bounds.what); };
    // The refusal is caught first because it gets an error of its own; the general handler turns
    // other standard exceptions into a DataFileError that names the picture.
    try
    {
        return cvx::PNG::load(session.run(), session.run().readFolder(), name, false, bounds);
    }
    catch (const QXE::FileRefusedException& refused)
    {
        throw refusalError("picture", refused);
    }
    catch (const std::exception& e)
    {
        throw DataFileError(std::string(e.what()) + " (picture " + name + ")");
    }
}

} // namespace

std::unique_ptr<NodeAttribute> ValueAttributeHandler::create(ScriptSession& session)
{
    Variant type;
    session.readValue(type);
    const std::string* text = type.get<std::string>();
    if (!text)
        throw ScriptError("ValueAttribute 1th attribute type must be string");
    if (*text == "float")
        return std::make_unique<ValueAttribute<float>>();
    if (*text == "int")
        return std::make_unique<ValueAttribute<int>>();
    throw ScriptError(std::string("ValueAttribute 1th attribute unknown: ") + *text);
}

// The value is converted to the attribute's own type, so the attribute and not the script decides
// whether it is held as float or int.
bool ValueAttributeHandler::setValue(NodeAttribute* attribute, ScriptSession& session)
{
    if (auto* f = dynamic_cast<ValueAttribute<float>*>(attribute))
    {
        Variant value;
        f->value = session.readValue(value).toFloat();
        return true;
    }
    if (auto* i = dynamic_cast<ValueAttribute<int>*>(attribute))
    {
        Variant value;
        i->value = session.readValue(value).toInt();
        return true;
    }
    return false;
}

// The output is assigned only when the attribute is an int or float value; otherwise it keeps what
// it held.
bool ValueAttributeHandler::getValue(NodeAttribute* attribute, Variant& output)
{
    if (auto* i = dynamic_cast<ValueAttribute<int>*>(attribute))
    {
        output = Variant(i->value);
        return true;
    }
    if (auto* f = dynamic_cast<ValueAttribute<float>*>(attribute))
    {
        output = Variant(f->value);
        return true;
    }
    return false;
}

// Both arguments are read before either is checked: the element count first, then the type name.
// Counts of 2 and 3 are supported, for float and int alike.
std::unique_ptr<NodeAttribute> VectorAttributeHandler::create(ScriptSession& session)
{
    Variant size, type;
    session.readValue(size);
    session.readValue(type);
    const int* n = size.get<int>();
    if (!n)
        throw ScriptError("VectorAttribute::create 1th attribute type must be int");
    const std::string* t = type.get<std::string>();
    if (!t)
        throw ScriptError("VectorAttribute::create 2nd attribute type must be string");
    if (*t == "float" && *n == 2)
        return std::make_unique<VectorAttribute<2, float>>();
    if (*t == "float" && *n == 3)
        return std::make_unique<VectorAttribute<3, float>>();
    if (*t == "int" && *n == 2)
        return std::make_unique<VectorAttribute<2, int>>();
    if (*t == "int" && *n == 3)
        return std::make_unique<VectorAttribute<3, int>>();
    throw ScriptError("VectorAttribute::create unsupported type");
}

// The chain stops at the first type that matches. Those tried before it return without reading, so
// one value is taken from the session at most.
bool VectorAttributeHandler::setValue(NodeAttribute* attribute, ScriptSession& session)
{
    return setVector<2, float>(attribute, session) || setVector<3, float>(attribute, session) ||
           setVector<2, int>(attribute, session) || setVector<3, int>(attribute, session);
}

std::unique_ptr<NodeAttribute> ImageAttributeHandler::create(ScriptSession& session)
{
    Variant width, height;
    session.readValue(width);
    session.readValue(height);
    // Both sizes must be ints before they are dereferenced below, as get returns a pointer.
    if (!width.is<int>())
        throw ScriptError("imageAttribute 1th attribute type must be int");
    if (!height.is<int>())
        throw ScriptError("imageAttribute 2nd attribute type must be int");
    return std::make_unique<ImageAttribute>(session.environment("imageAttribute"), *width.get<int>(),
                                            *height.get<int>());
}

bool ImageAttributeHandler::setValue(NodeAttribute* attribute, ScriptSession& session)
{
    auto* image = dynamic_cast<ImageAttribute*>(attribute);
    if (!image)
        return false;
    Variant value;
    session.readValue(value);
    // A value that is not a string has been read by now but changes nothing, and the result is
    // still true.
    if (const std::string* name = value.get<std::string>())
    {
        // Declared before the load and alive until the end of the block, so the charge also covers
        // the time in which setPixels uses the decoded picture.
        QXE::MemoryCharge charge(&session.run().budget());
        image->setPixels(loadPicture(session, *name, charge), *name);
    }
    return true;
}
