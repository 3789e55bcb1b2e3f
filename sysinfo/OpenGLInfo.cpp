/*
 * Reads the strings and integer limits of the machine's OpenGL implementation into a Store.
 * collectOpenGL creates a hidden context on the configured display, lets writeStrings copy the
 * texts, and then walks the limits table with one query per row. The context has to exist for the
 * whole run, since all values are asked through it.
 */
#include "sysinfo/OpenGLInfo.h"

#include "platform/glprobe/HiddenContext.h"
#include "sysinfo/CollectorSettings.h"
#include "sysinfo/Keys.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace sysinfo
{

namespace
{

// One limit: the key it goes to, the query, and which of the query's values it takes.
struct Limit
{
    // Refers to the key constant, so the table holds no copy of the text.
    const std::string& key;
    GLenum query;
    // Must be 0 or 1, because collectOpenGL reads into an array of two. A query that returns more
    // than two values does not fit this table.
    int valueIndex;
};

// Queries that return a pair appear twice, once for each value: the line width range gives its
// minimum from index 0 and its maximum from index 1.
const Limit limits[] = {
    {keys::API_GL_FEATURES_GL_ALIASED_LINE_WIDTH_MIN, GL_ALIASED_LINE_WIDTH_RANGE, 0},
    {keys::API_GL_FEATURES_GL_ALIASED_LINE_WIDTH_MAX, GL_ALIASED_LINE_WIDTH_RANGE, 1},
    {keys::API_GL_FEATURES_GL_ALIASED_POINT_SIZE_MIN, GL_ALIASED_POINT_SIZE_RANGE, 0},
    {keys::API_GL_FEATURES_GL_ALIASED_POINT_SIZE_MAX, GL_ALIASED_POINT_SIZE_RANGE, 1},
    {keys::API_GL_FEATURES_GL_ALPHA_BITS, GL_ALPHA_BITS, 0},
    {keys::API_GL_FEATURES_GL_STENCIL_BITS, GL_STENCIL_BITS, 0},
    {keys::API_GL_FEATURES_GL_RED_BITS, GL_RED_BITS, 0},
    {keys::API_GL_FEATURES_GL_GREEN_BITS, GL_GREEN_BITS, 0},
    {keys::API_GL_FEATURES_GL_BLUE_BITS, GL_BLUE_BITS, 0},
    {keys::API_GL_FEATURES_GL_MAX_TEXTURE_SIZE, GL_MAX_TEXTURE_SIZE, 0},
    {keys::API_GL_FEATURES_GL_MAX_VIEWPORT_WIDTH, GL_MAX_VIEWPORT_DIMS, 0},
    {keys::API_GL_FEATURES_GL_MAX_VIEWPORT_HEIGHT, GL_MAX_VIEWPORT_DIMS, 1},
    {keys::API_GL_FEATURES_GL_NUM_COMPRESSED_TEXTURE_FORMATS, GL_NUM_COMPRESSED_TEXTURE_FORMATS, 0},
    {keys::API_GL_FEATURES_GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 0},
    {keys::API_GL_FEATURES_GL_MAX_CUBE_MAP_TEXTURE_SIZE, GL_MAX_CUBE_MAP_TEXTURE_SIZE, 0},
    {keys::API_GL_FEATURES_GL_MAX_FRAGMENT_UNIFORM_VECTORS, GL_MAX_FRAGMENT_UNIFORM_VECTORS, 0},
    {keys::API_GL_FEATURES_GL_MAX_RENDERBUFFER_SIZE, GL_MAX_RENDERBUFFER_SIZE, 0},
    {keys::API_GL_FEATURES_GL_MAX_VARYING_VECTORS, GL_MAX_VARYING_VECTORS, 0},
    {keys::API_GL_FEATURES_GL_MAX_VERTEX_ATTRIBS, GL_MAX_VERTEX_ATTRIBS, 0},
    {keys::API_GL_FEATURES_GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 0},
    {keys::API_GL_FEATURES_GL_MAX_VERTEX_UNIFORM_VECTORS, GL_MAX_VERTEX_UNIFORM_VECTORS, 0},
    {keys::API_GL_FEATURES_GL_MAX_TEXTURE_IMAGE_UNITS, GL_MAX_TEXTURE_IMAGE_UNITS, 0},
};

// Stores each text the context returns. A null result is skipped and its key stays absent, as a
// std::string must not be built from a null pointer.
void writeStrings(const glprobe::HiddenContext& context, Store& store)
{
    if (const char* vendor = context.getString(GL_VENDOR))
        store.setString(keys::API_GL_FEATURES_GL_VENDOR, vendor);
    if (const char* renderer = context.getString(GL_RENDERER))
    {
        store.setString(keys::API_GL_FEATURES_GL_RENDERER, renderer);
        // The renderer also serves as the general 3D name, just as the version below also goes to
        // the 3D minor key.
        store.setString(keys::API_3D_MAJOR, renderer);
    }
    if (const char* version = context.getString(GL_VERSION))
    {
        const std::string text = version;
        store.setString(keys::API_GL_FEATURES_GL_VERSION, text);
        store.setString(keys::API_3D_MINOR, text);
        // Makes sure this text names the API: "4.6.0" becomes "OpenGL - 4.6.0", while a version
        // that already contains "OpenGL" is stored unchanged.
        store.setString(keys::API_GL_VERSION,
                        text.find("OpenGL") != std::string::npos ? text : "OpenGL - " + text);
    }
    if (const char* extensions = context.getString(GL_EXTENSIONS))
        store.setString(keys::API_GL_FEATURES_GL_EXTENSIONS, extensions);
}

} // namespace

void collectOpenGL(Store& store)
{
    // Held in a local, so the context lasts until the function returns, after the last query.
    const auto context = glprobe::HiddenContext::create(collectorSettings().displayName);
    if (!context)
        return;
    store.setString(keys::API_GL_NAME, "OpenGL");
    writeStrings(*context, store);
    for (const Limit& limit : limits)
    {
        // Preset, so a query the context does not know leaves -1.
        GLint values[2] = {-1, -1};
        // Paired limits run the same query twice and pick a different element each time, which
        // keeps every row independent of its neighbours.
        context->getIntegers(limit.query, values);
        store.setInt(limit.key, values[limit.valueIndex]);
    }
}

} // namespace sysinfo
