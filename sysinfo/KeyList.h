/*
 * Keeps the key names in a single X-macro table, which by itself declares nothing. An includer
 * defines four macros and passes them to SYSINFO_KEY_LIST, which applies the matching one to each
 * entry, so constants, a list of names or any other view come from the same lines. Groups come
 * before the entries built on them: SEGMENT(API_CL, DEVICES, "devices") gives API_CL_DEVICES, and
 * the ITEM lines then use that as their group. Code elsewhere joins group, index and suffix, as
 * writeVideoControllers does with makeKey(keys::GPU, index, keys::GPU_ITEM_NAME).
 */
#pragma once

// The machine-description key vocabulary as one table. Each line is one constant of
// sysinfo::keys in one of four forms; the includer supplies what each form expands to:
//   PATH(NAME, "text")                a complete key or group prefix
//   SEGMENT(PARENT, NAME, "segment")  one segment below a group, named PARENT_NAME
//   ITEM(GROUP, NAME, "suffix")       suffix of an indexed item, named GROUP_ITEM_NAME
//   API_NAME(PARENT, NAME, "parent")  "parent/NAME", an OpenGL or EGL constant name that
//                                     keeps its upper case; named PARENT_NAME
// NAME spells the text in upper case, every run of "/", " ", "(" and ")" as one "_".
// NAME is only pasted or quoted, never expanded, so GL headers may define it too.

#define SYSINFO_GL_FEATURES "api/gl/features"
// Both prefixes are macros for string literals, so an API_NAME form can join one to "/" and the
// quoted name by literal concatenation: EGL_VENDOR becomes "api/egl/features/EGL_VENDOR" under the
// constant API_EGL_FEATURES_EGL_VENDOR. They must stay literals, since a variable could not be
// joined that way. API_GL_FEATURES and API_EGL_FEATURES have no PATH line of their own; in the
// table they serve purely as name parts to paste.
#define SYSINFO_EGL_FEATURES "api/egl/features"

// The table is one logical line: every row but the last, spacer rows included, must end in a
// backslash, and a // comment inside would swallow all that follows. Nothing separates entries, so
// each form supplies its own semicolon or comma. A form must apply # or ## to NAME directly;
// forwarding it through another macro first would turn GL_VENDOR into 0x1F00 where GL headers are
// included. The ITEM infix keeps DISPLAY_RES_X ("display/res/x") apart from DISPLAY_ITEM_RES_X
// (the suffix "res/x"), so both can exist. Resulting names must be unique.
#define SYSINFO_KEY_LIST(PATH, SEGMENT, ITEM, API_NAME)                                                      \
    PATH(API_3D, "api/3d")                                                                                   \
    PATH(API_3D_MAJOR, "api/3d/major")                                                                       \
    PATH(API_3D_MINOR, "api/3d/minor")                                                                       \
                                                                                                             \
    PATH(API_CL, "api/cl")                                                                                   \
    SEGMENT(API_CL, AVAILABLE, "available")                                                                  \
    SEGMENT(API_CL, PLATFORM_COUNT, "platform_count")                                                        \
    SEGMENT(API_CL, OVERALL_DEVICE_COUNT, "overall_device_count")                                            \
    SEGMENT(API_CL, PLATFORMS, "platforms")                                                                  \
    SEGMENT(API_CL, DEVICES, "devices")                                                                      \
    SEGMENT(API_CL, DEVICE_COUNT, "device_count")                                                            \
    SEGMENT(API_CL, CONFIGURATIONS, "configurations")                                                        \
    SEGMENT(API_CL, CONFIGURATION_COUNT, "configuration_count")                                              \
    ITEM(API_CL_CONFIGURATIONS, NAME, "name")                                                                \
    ITEM(API_CL_CONFIGURATIONS, TYPE, "type")                                                                \
                                                                                                             \
    ITEM(API_CL_PLATFORMS, NAME, "name")                                                                     \
    ITEM(API_CL_PLATFORMS, VENDOR, "vendor")                                                                 \
    ITEM(API_CL_PLATFORMS, PROFILE, "profile")                                                               \
    ITEM(API_CL_PLATFORMS, VERSION, "version")                                                               \
    ITEM(API_CL_PLATFORMS, EXTENSIONS, "extensions")                                                         \
                                                                                                             \
    ITEM(API_CL_DEVICES, NAME, "name")                                                                       \
    ITEM(API_CL_DEVICES, VENDOR, "vendor")                                                                   \
    ITEM(API_CL_DEVICES, VERSION, "version")                                                                 \
    ITEM(API_CL_DEVICES, PROFILE, "profile")                                                                 \
    ITEM(API_CL_DEVICES, DRIVER_VERSION, "driver_version")                                                   \
    ITEM(API_CL_DEVICES, OPENCL_C_VERSION, "opencl_c_version")                                               \
    ITEM(API_CL_DEVICES, EXTENSIONS, "extensions")                                                           \
    ITEM(API_CL_DEVICES, TYPE, "type")                                                                       \
    ITEM(API_CL_DEVICES, EXECUTION_CAPABILITIES, "execution_capabilities")                                   \
    ITEM(API_CL_DEVICES, QUEUE_PROPERTIES, "queue_properties")                                               \
    ITEM(API_CL_DEVICES, SINGLE_FP_CONFIG, "single_fp_config")                                               \
    ITEM(API_CL_DEVICES, DOUBLE_FP_CONFIG, "double_fp_config")                                               \
    ITEM(API_CL_DEVICES, HALF_FP_CONFIG, "half_fp_config")                                                   \
    ITEM(API_CL_DEVICES, GLOBAL_MEM_CACHE_TYPE, "global_mem_cache_type")                                     \
    ITEM(API_CL_DEVICES, LOCAL_MEM_TYPE, "local_mem_type")                                                   \
    ITEM(API_CL_DEVICES, MAX_WORK_ITEM_SIZES, "max_work_item_sizes")                                         \
    ITEM(API_CL_DEVICES, COMPILER_AVAILABLE, "compiler_available")                                           \
    ITEM(API_CL_DEVICES, ENDIAN_LITTLE, "endian_little")                                                     \
    ITEM(API_CL_DEVICES, ERROR_CORRECTION_SUPPORT, "error_correction_support")                               \
    ITEM(API_CL_DEVICES, HOST_UNIFIED_MEMORY, "host_unified_memory")                                         \
    ITEM(API_CL_DEVICES, IMAGE_SUPPORT, "image_support")                                                     \
    ITEM(API_CL_DEVICES, ADDRESS_BITS, "address_bits")                                                       \
    ITEM(API_CL_DEVICES, GLOBAL_MEM_CACHELINE_SIZE, "global_mem_cacheline_size")                             \
    ITEM(API_CL_DEVICES, IMAGE2D_MAX_HEIGHT, "image2d_max_height")                                           \
    ITEM(API_CL_DEVICES, IMAGE2D_MAX_WIDTH, "image2d_max_width")                                             \
    ITEM(API_CL_DEVICES, IMAGE3D_MAX_DEPTH, "image3d_max_depth")                                             \
    ITEM(API_CL_DEVICES, IMAGE3D_MAX_HEIGHT, "image3d_max_height")                                           \
    ITEM(API_CL_DEVICES, IMAGE3D_MAX_WIDTH, "image3d_max_width")                                             \
    ITEM(API_CL_DEVICES, MAX_CLOCK_FREQUENCY, "max_clock_frequency")                                         \
    ITEM(API_CL_DEVICES, MAX_COMPUTE_UNITS, "max_compute_units")                                             \
    ITEM(API_CL_DEVICES, MAX_CONSTANT_ARGS, "max_constant_args")                                             \
    ITEM(API_CL_DEVICES, MAX_PARAMETER_SIZE, "max_parameter_size")                                           \
    ITEM(API_CL_DEVICES, MAX_READ_IMAGE_ARGS, "max_read_image_args")                                         \
    ITEM(API_CL_DEVICES, MAX_SAMPLERS, "max_samplers")                                                       \
    ITEM(API_CL_DEVICES, MAX_WORK_GROUP_SIZE, "max_work_group_size")                                         \
    ITEM(API_CL_DEVICES, MAX_WORK_ITEM_DIMENSIONS, "max_work_item_dimensions")                               \
    ITEM(API_CL_DEVICES, MAX_WRITE_IMAGE_ARGS, "max_write_image_args")                                       \
    ITEM(API_CL_DEVICES, MEM_BASE_ADDR_ALIGN, "mem_base_addr_align")                                         \
    ITEM(API_CL_DEVICES, MIN_DATA_TYPE_ALIGN_SIZE, "min_data_type_align_size")                               \
    ITEM(API_CL_DEVICES, NATIVE_VECTOR_WIDTH_CHAR, "native_vector_width_char")                               \
    ITEM(API_CL_DEVICES, NATIVE_VECTOR_WIDTH_SHORT, "native_vector_width_short")                             \
    ITEM(API_CL_DEVICES, NATIVE_VECTOR_WIDTH_INT, "native_vector_width_int")                                 \
    ITEM(API_CL_DEVICES, NATIVE_VECTOR_WIDTH_LONG, "native_vector_width_long")                               \
    ITEM(API_CL_DEVICES, NATIVE_VECTOR_WIDTH_FLOAT, "native_vector_width_float")                             \
    ITEM(API_CL_DEVICES, NATIVE_VECTOR_WIDTH_DOUBLE, "native_vector_width_double")                           \
    ITEM(API_CL_DEVICES, NATIVE_VECTOR_WIDTH_HALF, "native_vector_width_half")                               \
    ITEM(API_CL_DEVICES, PREFERRED_VECTOR_WIDTH_CHAR, "preferred_vector_width_char")                         \
    ITEM(API_CL_DEVICES, PREFERRED_VECTOR_WIDTH_SHORT, "preferred_vector_width_short")                       \
    ITEM(API_CL_DEVICES, PREFERRED_VECTOR_WIDTH_INT, "preferred_vector_width_int")                           \
    ITEM(API_CL_DEVICES, PREFERRED_VECTOR_WIDTH_LONG, "preferred_vector_width_long")                         \
    ITEM(API_CL_DEVICES, PREFERRED_VECTOR_WIDTH_FLOAT, "preferred_vector_width_float")                       \
    ITEM(API_CL_DEVICES, PREFERRED_VECTOR_WIDTH_DOUBLE, "preferred_vector_width_double")                     \
    ITEM(API_CL_DEVICES, PREFERRED_VECTOR_WIDTH_HALF, "preferred_vector_width_half")                         \
    ITEM(API_CL_DEVICES, PROFILING_TIMER_RESOLUTION, "profiling_timer_resolution")                           \
    ITEM(API_CL_DEVICES, GLOBAL_MEM_CACHE_SIZE, "global_mem_cache_size")                                     \
    ITEM(API_CL_DEVICES, GLOBAL_MEM_SIZE, "global_mem_size")                                                 \
    ITEM(API_CL_DEVICES, LOCAL_MEM_SIZE, "local_mem_size")                                                   \
    ITEM(API_CL_DEVICES, MAX_CONSTANT_BUFFER_SIZE, "max_constant_buffer_size")                               \
    ITEM(API_CL_DEVICES, MAX_MEM_ALLOC_SIZE, "max_mem_alloc_size")                                           \
    ITEM(API_CL_DEVICES, VENDOR_ID, "vendor_id")                                                             \
    ITEM(API_CL_DEVICES, TEST_BUILD_LOG, "test_build_log")                                                   \
    ITEM(API_CL_DEVICES, TEST_BUILD_STATUS, "test_build_status")                                             \
                                                                                                             \
    PATH(API_GL, "api/gl")                                                                                   \
    PATH(API_GL_NAME, "api/gl/name")                                                                         \
    PATH(API_GL_VERSION, "api/gl/version")                                                                   \
    SEGMENT(API_GL, CONFIGURATIONS, "configurations")                                                        \
    SEGMENT(API_GL, CONFIGURATION_COUNT, "configuration_count")                                              \
    ITEM(API_GL_CONFIGURATIONS, NAME, "name")                                                                \
    ITEM(API_GL_CONFIGURATIONS, TYPE, "type")                                                                \
                                                                                                             \
    API_NAME(API_GL_FEATURES, GL_VENDOR, SYSINFO_GL_FEATURES)                                                \
    API_NAME(API_GL_FEATURES, GL_RENDERER, SYSINFO_GL_FEATURES)                                              \
    API_NAME(API_GL_FEATURES, GL_VERSION, SYSINFO_GL_FEATURES)                                               \
    API_NAME(API_GL_FEATURES, GL_EXTENSIONS, SYSINFO_GL_FEATURES)                                            \
    API_NAME(API_GL_FEATURES, GL_ALIASED_LINE_WIDTH_MIN, SYSINFO_GL_FEATURES)                                \
    API_NAME(API_GL_FEATURES, GL_ALIASED_LINE_WIDTH_MAX, SYSINFO_GL_FEATURES)                                \
    API_NAME(API_GL_FEATURES, GL_ALIASED_POINT_SIZE_MIN, SYSINFO_GL_FEATURES)                                \
    API_NAME(API_GL_FEATURES, GL_ALIASED_POINT_SIZE_MAX, SYSINFO_GL_FEATURES)                                \
    API_NAME(API_GL_FEATURES, GL_ALPHA_BITS, SYSINFO_GL_FEATURES)                                            \
    API_NAME(API_GL_FEATURES, GL_STENCIL_BITS, SYSINFO_GL_FEATURES)                                          \
    API_NAME(API_GL_FEATURES, GL_RED_BITS, SYSINFO_GL_FEATURES)                                              \
    API_NAME(API_GL_FEATURES, GL_GREEN_BITS, SYSINFO_GL_FEATURES)                                            \
    API_NAME(API_GL_FEATURES, GL_BLUE_BITS, SYSINFO_GL_FEATURES)                                             \
    API_NAME(API_GL_FEATURES, GL_MAX_TEXTURE_SIZE, SYSINFO_GL_FEATURES)                                      \
    API_NAME(API_GL_FEATURES, GL_MAX_VIEWPORT_WIDTH, SYSINFO_GL_FEATURES)                                    \
    API_NAME(API_GL_FEATURES, GL_MAX_VIEWPORT_HEIGHT, SYSINFO_GL_FEATURES)                                   \
    API_NAME(API_GL_FEATURES, GL_NUM_COMPRESSED_TEXTURE_FORMATS, SYSINFO_GL_FEATURES)                        \
    API_NAME(API_GL_FEATURES, GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, SYSINFO_GL_FEATURES)                      \
    API_NAME(API_GL_FEATURES, GL_MAX_CUBE_MAP_TEXTURE_SIZE, SYSINFO_GL_FEATURES)                             \
    API_NAME(API_GL_FEATURES, GL_MAX_FRAGMENT_UNIFORM_VECTORS, SYSINFO_GL_FEATURES)                          \
    API_NAME(API_GL_FEATURES, GL_MAX_RENDERBUFFER_SIZE, SYSINFO_GL_FEATURES)                                 \
    API_NAME(API_GL_FEATURES, GL_MAX_VARYING_VECTORS, SYSINFO_GL_FEATURES)                                   \
    API_NAME(API_GL_FEATURES, GL_MAX_VERTEX_ATTRIBS, SYSINFO_GL_FEATURES)                                    \
    API_NAME(API_GL_FEATURES, GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, SYSINFO_GL_FEATURES)                        \
    API_NAME(API_GL_FEATURES, GL_MAX_VERTEX_UNIFORM_VECTORS, SYSINFO_GL_FEATURES)                            \
    API_NAME(API_GL_FEATURES, GL_MAX_TEXTURE_IMAGE_UNITS, SYSINFO_GL_FEATURES)                               \
    API_NAME(API_GL_FEATURES, GL_DEPTH_BITS, SYSINFO_GL_FEATURES)                                            \
    API_NAME(API_GL_FEATURES, GL_MAX_3D_TEXTURE_SIZE, SYSINFO_GL_FEATURES)                                   \
    API_NAME(API_GL_FEATURES, GL_MAX_ARRAY_TEXTURE_LAYERS, SYSINFO_GL_FEATURES)                              \
    API_NAME(API_GL_FEATURES, GL_MAX_COLOR_ATTACHMENTS, SYSINFO_GL_FEATURES)                                 \
    API_NAME(API_GL_FEATURES, GL_MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS, SYSINFO_GL_FEATURES)              \
    API_NAME(API_GL_FEATURES, GL_MAX_COMBINED_UNIFORM_BLOCKS, SYSINFO_GL_FEATURES)                           \
    API_NAME(API_GL_FEATURES, GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS, SYSINFO_GL_FEATURES)                \
    API_NAME(API_GL_FEATURES, GL_MAX_DRAW_BUFFERS, SYSINFO_GL_FEATURES)                                      \
    API_NAME(API_GL_FEATURES, GL_MAX_ELEMENTS_INDICES, SYSINFO_GL_FEATURES)                                  \
    API_NAME(API_GL_FEATURES, GL_MAX_ELEMENTS_VERTICES, SYSINFO_GL_FEATURES)                                 \
    API_NAME(API_GL_FEATURES, GL_MAX_ELEMENT_INDEX, SYSINFO_GL_FEATURES)                                     \
    API_NAME(API_GL_FEATURES, GL_MAX_FRAGMENT_INPUT_COMPONENTS, SYSINFO_GL_FEATURES)                         \
    API_NAME(API_GL_FEATURES, GL_MAX_FRAGMENT_UNIFORM_BLOCKS, SYSINFO_GL_FEATURES)                           \
    API_NAME(API_GL_FEATURES, GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, SYSINFO_GL_FEATURES)                       \
    API_NAME(API_GL_FEATURES, GL_MAX_PROGRAM_TEXEL_OFFSET, SYSINFO_GL_FEATURES)                              \
    API_NAME(API_GL_FEATURES, GL_MAX_SAMPLES, SYSINFO_GL_FEATURES)                                           \
    API_NAME(API_GL_FEATURES, GL_MAX_SERVER_WAIT_TIMEOUT, SYSINFO_GL_FEATURES)                               \
    API_NAME(API_GL_FEATURES, GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, SYSINFO_GL_FEATURES)         \
    API_NAME(API_GL_FEATURES, GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS, SYSINFO_GL_FEATURES)               \
    API_NAME(API_GL_FEATURES, GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS, SYSINFO_GL_FEATURES)            \
    API_NAME(API_GL_FEATURES, GL_MAX_UNIFORM_BLOCK_SIZE, SYSINFO_GL_FEATURES)                                \
    API_NAME(API_GL_FEATURES, GL_MAX_UNIFORM_BUFFER_BINDINGS, SYSINFO_GL_FEATURES)                           \
    API_NAME(API_GL_FEATURES, GL_MAX_VARYING_COMPONENTS, SYSINFO_GL_FEATURES)                                \
    API_NAME(API_GL_FEATURES, GL_MAX_VERTEX_OUTPUT_COMPONENTS, SYSINFO_GL_FEATURES)                          \
    API_NAME(API_GL_FEATURES, GL_MAX_VERTEX_UNIFORM_BLOCKS, SYSINFO_GL_FEATURES)                             \
    API_NAME(API_GL_FEATURES, GL_MAX_VERTEX_UNIFORM_COMPONENTS, SYSINFO_GL_FEATURES)                         \
    API_NAME(API_GL_FEATURES, GL_MIN_PROGRAM_TEXEL_OFFSET, SYSINFO_GL_FEATURES)                              \
                                                                                                             \
    PATH(API_DX, "api/dx")                                                                                   \
    PATH(API_DX_NAME, "api/dx/name")                                                                         \
    PATH(API_DX_VERSION, "api/dx/version")                                                                   \
                                                                                                             \
    PATH(API_EGL, "api/egl")                                                                                 \
    PATH(API_EGL_NAME, "api/egl/name")                                                                       \
    PATH(API_EGL_VERSION, "api/egl/version")                                                                 \
    API_NAME(API_EGL_FEATURES, EGL_CONFIGS, SYSINFO_EGL_FEATURES)                                            \
    API_NAME(API_EGL_FEATURES, EGL_EXTENSIONS, SYSINFO_EGL_FEATURES)                                         \
    API_NAME(API_EGL_FEATURES, EGL_VENDOR, SYSINFO_EGL_FEATURES)                                             \
    API_NAME(API_EGL_FEATURES, EGL_VERSION, SYSINFO_EGL_FEATURES)                                            \
                                                                                                             \
    PATH(BATTERY, "battery")                                                                                 \
    PATH(BATTERY_IS_CHARGING, "battery/is/charging")                                                         \
    PATH(BATTERY_IS_CONNECTED, "battery/is/connected")                                                       \
    PATH(BATTERY_LEVEL, "battery/level")                                                                     \
    PATH(BATTERY_MAH, "battery/mah")                                                                         \
    PATH(BATTERY_TECHNOLOGY, "battery/technology")                                                           \
    PATH(BATTERY_MAJOR, "battery/major")                                                                     \
    PATH(BATTERY_MINOR, "battery/minor")                                                                     \
                                                                                                             \
    PATH(CAMERA, "camera")                                                                                   \
    PATH(CAMERA_COUNT, "camera/count")                                                                       \
    ITEM(CAMERA, TYPE, "type")                                                                               \
    ITEM(CAMERA, MAJOR, "major")                                                                             \
    ITEM(CAMERA, MINOR, "minor")                                                                             \
    ITEM(CAMERA, PIC_X, "pic/x")                                                                             \
    ITEM(CAMERA, PIC_Y, "pic/y")                                                                             \
    ITEM(CAMERA, VID_X, "vid/x")                                                                             \
    ITEM(CAMERA, VID_Y, "vid/y")                                                                             \
    ITEM(CAMERA, PIC_MP, "pic/mp")                                                                           \
    ITEM(CAMERA, VID_MP, "vid/mp")                                                                           \
    ITEM(CAMERA, HAS_AUTOFOCUS, "has/autofocus")                                                             \
    ITEM(CAMERA, HAS_FACE_DETECTION, "has/face_detection")                                                   \
    ITEM(CAMERA, HAS_FLASH, "has/flash")                                                                     \
    ITEM(CAMERA, HAS_GEO_TAGGING, "has/geo_tagging")                                                         \
    ITEM(CAMERA, HAS_HDR, "has/hdr")                                                                         \
    ITEM(CAMERA, HAS_TOUCH_FOCUS, "has/touch_focus")                                                         \
    ITEM(CAMERA, SERVER, "server")                                                                           \
                                                                                                             \
    PATH(CHIPSET, "chipset")                                                                                 \
    PATH(CHIPSET_NAME, "chipset/name")                                                                       \
    PATH(CHIPSET_MAJOR, "chipset/major")                                                                     \
    PATH(CHIPSET_MINOR, "chipset/minor")                                                                     \
                                                                                                             \
    PATH(CPU, "cpu")                                                                                         \
    PATH(CPU_COUNT, "cpu/count")                                                                             \
    ITEM(CPU, NAME, "name")                                                                                  \
    ITEM(CPU, CORES, "cores")                                                                                \
    ITEM(CPU, THREADS, "threads")                                                                            \
    ITEM(CPU, FREQUENCY, "frequency")                                                                        \
    ITEM(CPU, MAJOR, "major")                                                                                \
    ITEM(CPU, MINOR, "minor")                                                                                \
    ITEM(CPU, FEATURES, "features")                                                                          \
                                                                                                             \
    PATH(DEVICE, "device")                                                                                   \
    PATH(DEVICE_NAME, "device/name")                                                                         \
    PATH(DEVICE_MAJOR, "device/major")                                                                       \
    PATH(DEVICE_MINOR, "device/minor")                                                                       \
                                                                                                             \
    PATH(DISPLAY, "display")                                                                                 \
    PATH(DISPLAY_COUNT, "display/count")                                                                     \
    PATH(DISPLAY_RES_X, "display/res/x")                                                                     \
    PATH(DISPLAY_RES_Y, "display/res/y")                                                                     \
    PATH(DISPLAY_DPI_X, "display/dpi/x")                                                                     \
    PATH(DISPLAY_DPI_Y, "display/dpi/y")                                                                     \
    PATH(DISPLAY_MAJOR, "display/major")                                                                     \
    PATH(DISPLAY_MINOR, "display/minor")                                                                     \
    PATH(DISPLAY_DIAGONAL, "display/diagonal")                                                               \
    ITEM(DISPLAY, RES_X, "res/x")                                                                            \
    ITEM(DISPLAY, RES_Y, "res/y")                                                                            \
    ITEM(DISPLAY, MAJOR, "major")                                                                            \
    ITEM(DISPLAY, MINOR, "minor")                                                                            \
    ITEM(DISPLAY, DPI_X, "dpi/x")                                                                            \
    ITEM(DISPLAY, DPI_Y, "dpi/y")                                                                            \
    ITEM(DISPLAY, DIAGONAL, "diagonal")                                                                      \
                                                                                                             \
    PATH(FEATURES, "features")                                                                               \
    PATH(FEATURES_WIFI, "features/wifi")                                                                     \
    PATH(FEATURES_BLUETOOTH, "features/bluetooth")                                                           \
    PATH(FEATURES_ACCELEROMETER, "features/accelerometer")                                                   \
    PATH(FEATURES_CAMERA_FACE, "features/camera (face)")                                                     \
    PATH(FEATURES_ALTIMETER, "features/altimeter")                                                           \
    PATH(FEATURES_BAROMETER, "features/barometer")                                                           \
    PATH(FEATURES_CAMERA_REAR, "features/camera (rear)")                                                     \
    PATH(FEATURES_COMPASS, "features/compass")                                                               \
    PATH(FEATURES_GPS, "features/gps")                                                                       \
    PATH(FEATURES_GYROSCOPE, "features/gyroscope")                                                           \
    PATH(FEATURES_LIGHTSENSOR, "features/lightsensor")                                                       \
    PATH(FEATURES_NFC, "features/nfc")                                                                       \
    PATH(FEATURES_PEDOMETER, "features/pedometer")                                                           \
    PATH(FEATURES_PROXIMITY, "features/proximity")                                                           \
    PATH(FEATURES_SIMCARDS, "features/simcards")                                                             \
    PATH(FEATURES_THERMOMETER, "features/thermometer")                                                       \
    PATH(FEATURES_MAJOR, "features/major")                                                                   \
    PATH(FEATURES_MINOR, "features/minor")                                                                   \
    PATH(FEATURES_SERVER, "features/server")                                                                 \
                                                                                                             \
    PATH(GPU, "gpu")                                                                                         \
    PATH(GPU_COUNT, "gpu/count")                                                                             \
    ITEM(GPU, NAME, "name")                                                                                  \
    ITEM(GPU, MAJOR, "major")                                                                                \
    ITEM(GPU, MINOR, "minor")                                                                                \
    ITEM(GPU, VENDOR, "vendor")                                                                              \
    ITEM(GPU, IDS, "ids")                                                                                    \
    ITEM(GPU, MEMORY, "memory")                                                                              \
    ITEM(GPU, PCIE, "pcie")                                                                                  \
                                                                                                             \
    PATH(MEMORY, "memory")                                                                                   \
    PATH(MEMORY_SIZE, "memory/size")                                                                         \
    PATH(MEMORY_MAJOR, "memory/major")                                                                       \
    PATH(MEMORY_MINOR, "memory/minor")                                                                       \
                                                                                                             \
    PATH(MULTI_GPU, "multi_gpu")                                                                             \
    PATH(MULTI_GPU_SLI, "multi_gpu/sli")                                                                     \
    PATH(MULTI_GPU_SLI_ENABLED, "multi_gpu/sli/enabled")                                                     \
    PATH(MULTI_GPU_SLI_GPU_COUNT, "multi_gpu/sli/gpu_count")                                                 \
    PATH(MULTI_GPU_SLI_DRIVER, "multi_gpu/sli/driver")                                                       \
    PATH(MULTI_GPU_SLI_ERROR, "multi_gpu/sli/error")                                                         \
    PATH(MULTI_GPU_CROSSFIRE, "multi_gpu/crossfire")                                                         \
    PATH(MULTI_GPU_CROSSFIRE_ENABLED, "multi_gpu/crossfire/enabled")                                         \
    PATH(MULTI_GPU_CROSSFIRE_GPU_COUNT, "multi_gpu/crossfire/gpu_count")                                     \
    PATH(MULTI_GPU_CROSSFIRE_DRIVER, "multi_gpu/crossfire/driver")                                           \
    PATH(MULTI_GPU_CROSSFIRE_CATALYST, "multi_gpu/crossfire/catalyst")                                       \
    PATH(MULTI_GPU_CROSSFIRE_ERROR, "multi_gpu/crossfire/error")                                             \
                                                                                                             \
    PATH(OS, "os")                                                                                           \
    PATH(OS_NAME, "os/name")                                                                                 \
    PATH(OS_SHORT, "os/short")                                                                               \
    PATH(OS_ARCH, "os/arch")                                                                                 \
    PATH(OS_MAJOR, "os/major")                                                                               \
    PATH(OS_BUILD, "os/build")                                                                               \
    PATH(OS_MINOR, "os/minor")                                                                               \
    PATH(OS_RELEASE, "os/release")                                                                           \
    PATH(OS_FINGERPRINT, "os/fingerprint")                                                                   \
                                                                                                             \
    PATH(STORAGE, "storage")                                                                                 \
    PATH(STORAGE_COUNT, "storage/count")                                                                     \
    PATH(STORAGE_MAJOR, "storage/major")                                                                     \
    PATH(STORAGE_MINOR, "storage/minor")                                                                     \
    ITEM(STORAGE, MAJOR, "major")                                                                            \
    ITEM(STORAGE, MINOR, "minor")                                                                            \
    ITEM(STORAGE, SIZE, "size")                                                                              \
    ITEM(STORAGE, IS_REMOVABLE, "is/removable")                                                              \
                                                                                                             \
    PATH(WMI, "wmi")                                                                                         \
    PATH(SERVER_NOT_SUPPORTED, "server/not_supported")
