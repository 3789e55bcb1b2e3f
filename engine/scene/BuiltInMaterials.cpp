/*
 * Gives materials their type, shine, transparency and engine defines from words found in their
 * names. applyBuiltInMaterialSettings walks the table from rows() and lets the first row that
 * matches() accepts change the material. Some general rules then run on the result, so they can
 * add to or replace what the row set. The order of the rows and the order of these later rules
 * both decide the outcome.
 */
#include "engine/scene/SceneHandler.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace QXE
{

namespace
{

// Material type codes the rows set (the names of the material type table).
enum : std::int32_t
{
    SKY = 1,
    WATER = 2,
    LIGHTSHAFT = 3,
    FOLIAGE = 4,
    FLAME = 5,
    DECAL = 14,
    GLASS = 16,
    XRAY = 17
};

// Lets a row write its three specular and reflection numbers as one braced list, in this order.
struct Shine
{
    float exponent;
    float intensity;
    float reflect;
};

// Overwrites all three fields, so the last call on a material wins.
void shine(Material& m, Shine s)
{
    m.specularExponent = s.exponent;
    m.specularIntensity = s.intensity;
    m.reflectIntensity = s.reflect;
}

// An intensity above 0 also brings in the FRESNEL define, which applyBuiltInMaterialSettings adds
// after the row has run.
void fresnel(Material& m, float intensity, float exponent, float boost)
{
    m.fresnelIntensity = intensity;
    m.fresnelExponent = exponent;
    m.fresnelColorBoost = boost;
}

// Adds to the defines the material already has; nothing is removed.
void engine(Material& m, std::initializer_list<const char*> names)
{
    m.engineDefines.insert(names.begin(), names.end());
}

// A transparent material of a type.
void see(Material& m, std::int32_t type)
{
    m.materialType = type;
    m.transparent = true;
}

// One rule of the table: when a material's name contains at least one of the words, apply changes
// that material.
struct Row
{
    std::vector<const char*> words;
    // Only in the lens-flare scenes (ids 2 and 3).
    bool flareScenesOnly;
    // The flag tells a row whether the scene is a lens-flare one, for settings that differ there
    // without needing a row of their own.
    std::function<void(Material&, bool flareScene)> apply;
};

// Only the first matching row is applied, so a longer word must stand before a shorter one that it
// contains. For example, "jungle_waterfall" comes before "jungle_water", and
// "robot_Armor_mat_specular2" before "robot_Armor". A new row has to be placed with the same care.
const std::vector<Row>& rows()
{
    // Built on the first call and shared by later ones, so the rows must not carry state from one
    // material to the next.
    static const std::vector<Row> table = {
        {{"sky"}, false, [](Material& m, bool) { m.materialType = SKY; }},
        {{"decal"},
         false,
         [](Material& m, bool flareScene)
         {
             m.materialType = DECAL;
             // The flag is only ever raised here; outside the lens-flare scenes it keeps the value
             // it had.
             m.auxiliaryFlag = m.auxiliaryFlag || flareScene;
         }},
        {{"torch"},
         false,
         [](Material& m, bool)
         {
             see(m, FLAME);
             engine(m, {"AALIGNED", "DEP_TEXTURING"});
         }},
        {{"glow", "lens_flare"}, false, [](Material& m, bool) { see(m, FLAME); }},
        {{"foliage_mat"},
         false,
         [](Material& m, bool)
         {
             m.materialType = SKY;
             engine(m, {"ALPHA_TEST", "FOG", "MASK"});
         }},
        {{"vollight"}, false, [](Material& m, bool) { see(m, LIGHTSHAFT); }},
        {{"armor_shield"},
         false,
         [](Material& m, bool) {
             shine(m, {64, 2.0f, 0.1f});
         }},
        {{"armor"},
         false,
         [](Material& m, bool) {
             // The search is case-sensitive, so "robot_Armor" does not match this row and goes on
             // to its own further down.
             shine(m, {16, 2.5f, 0.5f});
         }},
        {{"anubis"},
         false,
         [](Material& m, bool) {
             shine(m, {12, 3.0f, 0.85f});
         }},
        {{"weapon"},
         false,
         [](Material& m, bool) {
             shine(m, {20, 1.5f, 0.1f});
         }},
        {{"nagyter_fstatue_export", "second_room_shaded_column"},
         false,
         [](Material& m, bool) {
             shine(m, {15, 2.5f, 0.8f});
         }},
        {{"palm_leaf1"},
         false,
         [](Material& m, bool)
         {
             m.materialType = FOLIAGE;
             engine(m, {"ALPHA_TEST", "REFLECTION", "WIDE_DIFFUSE_CLAMP"});
             shine(m, {128, 1.5f, 0.4f});
         }},
        {{"trees", "jungle_01_Trans", "jungle_02_Trans", "palmhd_base"},
         false,
         [](Material& m, bool)
         {
             m.materialType = FOLIAGE;
             engine(m, {"ALPHA_TEST", "REFLECTION", "WIDE_DIFFUSE_CLAMP"});
             shine(m, {32, 0.8f, 0.1f});
             // Lowers the diffuse part as well, which the palm_leaf1 row with the same type and
             // defines leaves alone.
             m.diffuseIntensity = 0.3f;
         }},
        {{"jungle_waterfall"},
         false,
         [](Material& m, bool)
         {
             see(m, WATER);
             m.transparency = 1.0f;
             shine(m, {512, 1.0f, 0.7f});
             engine(m, {"TRANSPARENCY"});
         }},
        {{"jungle_water"},
         false,
         [](Material& m, bool)
         {
             see(m, WATER);
             m.transparency = 0.45f;
             shine(m, {512, 1.0f, 0.4f});
             engine(m, {"TRANSPARENCY"});
         }},
        {{"dravok"},
         false,
         [](Material& m, bool) {
             shine(m, {8, 0.75f, 1.0f});
         }},
        {{"motor"},
         false,
         [](Material& m, bool) {
             shine(m, {40, 3.0f, 0.25f});
         }},
        {{"biker"},
         false,
         [](Material& m, bool) {
             shine(m, {64, 1.0f, 0.4f});
         }},
        {{"floor", "sirkamra_falak"}, false, [](Material& m, bool) { m.reflectIntensity = 0.7f; }},
        {{"cobra_2_mat", "cobra1_mat"},
         false,
         [](Material& m, bool)
         {
             m.reflectIntensity = 0.85f;
             engine(m, {"REFLECTION"});
         }},
        {{"robot_Armor_mat_specular2"},
         false,
         [](Material& m, bool)
         {
             engine(m, {"STIPPLE", "TRANSITION_EFFECT"});
             shine(m, {256, 128, 0.7f});
             // The intensity of 6 is above 0, so this material ends up with FRESNEL beside the two
             // defines above.
             fresnel(m, 6, 10, 1);
         }},
        {{"robot_Body_mat_specular2"},
         false,
         [](Material& m, bool)
         {
             engine(m, {"STIPPLE", "TRANSITION_EFFECT"});
             shine(m, {64, 4.0f, 0.15f});
             fresnel(m, 6, 10, 1);
         }},
        {{"robot_Armor"},
         false,
         [](Material& m, bool)
         {
             // Same numbers as the robot_Armor_mat_specular2 row but without its defines; names
             // with that longer word have been taken there already.
             shine(m, {256, 128, 0.7f});
             fresnel(m, 6, 10, 1);
         }},
        {{"robot_Body"},
         false,
         [](Material& m, bool)
         {
             shine(m, {64, 4.0f, 0.15f});
             fresnel(m, 6, 10, 1);
         }},
        {{"heli_mat_specular"}, false, [](Material& m, bool) { fresnel(m, 16, 10, 0); }},
        {{"ford_mat", "truck_Texture_mat", "kombi_mat", "taxi_mat", "greyCar_mat"},
         false,
         [](Material& m, bool) {
             shine(m, {512, 16, 0.75f});
         }},
        {{"walkway"},
         false,
         [](Material& m, bool) {
             shine(m, {32, 16, 0.1f});
         }},
        {{"muzzle"},
         false,
         [](Material& m, bool)
         {
             see(m, FLAME);
             shine(m, {512, 1.0f, 0.5f});
         }},
        {{"parallax"},
         false,
         [](Material& m, bool)
         {
             shine(m, {1024, 1.0f, 0.0f});
             engine(m, {"RELIEF", "DEP_TEXTURING"});
         }},
        {{"ground"},
         false,
         [](Material& m, bool) {
             shine(m, {1024, 4.0f, 0.0f});
         }},
        {{"scene_background_lambert110"},
         false,
         [](Material& m, bool)
         {
             see(m, FLAME);
             shine(m, {512, 1.0f, 0.5f});
         }},
        {{"ms_text"},
         false,
         [](Material& m, bool)
         {
             engine(m, {"ALPHA_TEST"});
             shine(m, {512, 1.0f, 0.5f});
         }},
        {{"nagyter_water"},
         false,
         [](Material& m, bool)
         {
             see(m, WATER);
             // Transparency is not limited to the range 0 to 1: this row and heli_glass set 10.
             m.transparency = 10.0f;
             shine(m, {64, 10.0f, 0.5f});
             engine(m, {"ANIMATE_NORMAL", "TRANSPARENCY"});
         }},
        {{"animatik_helicopter_heli_roto"},
         false,
         [](Material& m, bool)
         {
             engine(m, {"TRANSPARENCY"});
             see(m, GLASS);
             m.auxiliaryFlag = true;
             m.transparency = 0.5f;
             shine(m, {256, 128, 0.7f});
         }},
        {{"heli_glass"},
         false,
         [](Material& m, bool)
         {
             // Must come before the "glass" row, whose word is part of "heli_glass" and whose
             // transparency is 0.25 instead of 10.
             engine(m, {"TRANSPARENCY"});
             see(m, GLASS);
             m.transparency = 10.0f;
             shine(m, {1024, 4.0f, 0.25f});
         }},
        {{"glass", "car_headlight", "car_red_light"},
         false,
         [](Material& m, bool)
         {
             engine(m, {"TRANSPARENCY"});
             see(m, GLASS);
             m.transparency = 0.25f;
             shine(m, {1024, 4.0f, 1.0f});
         }},
        {{"shadow_mat"},
         true,
         [](Material& m, bool)
         {
             // In other scenes matches() refuses this row, and the search carries on with the rows
             // below.
             engine(m, {"TRANSPARENCY"});
             see(m, GLASS);
             m.auxiliaryFlag = true;
             m.transparency = 1.0f;
             shine(m, {1024, 4.0f, 0.0f});
         }},
        {{"trash1", "scrap", "zebra"}, false, [](Material& m, bool) { engine(m, {"ALPHA_TEST"}); }},
        {{"car_xray_light_mat", "car_xray_dark_mat"},
         false,
         [](Material& m, bool)
         {
             see(m, XRAY);
             m.reflectIntensity = 3.8f;
             engine(m, {"XRAY"});
         }},
        {{"car_xray_red_mat"},
         false,
         [](Material& m, bool)
         {
             see(m, XRAY);
             m.reflectIntensity = 0.5f;
             engine(m, {"XRAY"});
         }},
        {{"xray"},
         false,
         [](Material& m, bool)
         {
             // Catches the remaining xray names; the light, dark and red car materials contain the
             // same word and are handled by the rows above with their own reflection values.
             see(m, XRAY);
             m.reflectIntensity = 0.4f;
             engine(m, {"XRAY"});
         }},
    };
    return table;
}

// The scene condition is checked before the words. A word may stand anywhere in the name, so
// "old_weapon_02" matches "weapon".
bool matches(const Row& row, const std::string& name, bool flareScene)
{
    if (row.flareScenesOnly && !flareScene)
        return false;
    for (const char* word : row.words)
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Changes the material in place and leaves one without a matching row to the general rules below.
// It reads the name and sceneId, so both must be set before the call.
void SceneHandler::applyBuiltInMaterialSettings(Material* material)
{
    if (!material)
        return;
    Material& m = *material;
    const bool flareScene = sceneId == SCENE_3 || sceneId == SCENE_31;
    for (const Row& row : rows())
        if (matches(row, m.name, flareScene))
        {
            row.apply(m, flareScene);
            // Without the break, later rows with shorter words would overwrite the specific
            // settings.
            break;
        }
    // Runs after the table and so replaces a row's shine: robot_Armor_mat_specular2 ends with 256,
    // 8 and 1, not with its row's 256, 128 and 0.7. Its fresnel values stay.
    if (m.name.find("specular") != std::string::npos)
        shine(m, {256, 8.0f, 1.0f});
    if (m.name.find("alphatest") != std::string::npos)
        engine(m, {"ALPHA_TEST"});
    // Tests the field rather than the row, so an intensity the material had before this call
    // counts too.
    if (m.fresnelIntensity > 0.0f)
        engine(m, {"FRESNEL"});
    // Has to follow the table, because see() may have made the material transparent only there.
    if (sceneId == SCENE_4 && m.transparent)
        m.shaderNames[0] = "default_forward.shader";
}

} // namespace QXE
