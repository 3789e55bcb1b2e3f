/*
 * Checks how the scene handler turns a short text of key and value lines into an emitter. Each
 * test writes such a file below scene/emitters, loads it by name through the handler and reads the
 * fields of the result; a rate track written during set-up serves the files that name it. The
 * cases cover the keys, the type word and the scene id, damaged and missing files, extreme rates,
 * a decimal-comma locale, and the soot emitters an actor adds once its emitters are loaded.
 */
#include "engine/scene/SceneHandler.h"
#include "engine/test/SceneTesting.h"
#include "tools/scenegen/format/TrackWriter.h"

#include <gtest/gtest.h>
#include <string>

using QXE::AnimatedEmitter;

namespace
{

class EmitterFiles : public enginetest::SceneDataFolder
{
protected:
    void SetUp() override
    {
        SceneDataFolder::SetUp();
        scenegen::TrackSegmentRecord s;
        // The tests read this 600 back as the rate, which tells a value from the track apart from
        // the constants 200 and 400 in the files.
        s.a[0] = 600.0f;
        write("scene/animations/smoke_rate", scenegen::trackBytes(*scenegen::TrackTree::leaf(s)));
    }
    // Who owns the result depends on the arguments: with a parent it lives in the node tree,
    // without one the caller has to put it into a unique_ptr.
    AnimatedEmitter* load(const std::string& name, const std::string& text, QXE::Node* parent = nullptr,
                          QXE::Actor* actor = nullptr)
    {
        write("scene/emitters/" + name, text);
        return handler.loadEmitter(name, parent, actor);
    }
};

} // namespace

TEST_F(EmitterFiles, EveryKey)
{
    QXE::Node root("root", QXE::PLAIN_NODE, nullptr, nullptr);
    // The unknown key, the empty line and the line of blanks stand before the second rate, so
    // reading 200 further down also shows that they don't end the file.
    AnimatedEmitter* e =
        load("chimney",
             "type spark\nrate 400\nrate_track smoke_rate\naccelerationY -2.5\naccelerationZ 1\n"
             "aperture_x 1.5\naperture_y 2.5\nmax_angle 30\nmax_initial_lifetime 3000\n"
             "min_initial_lifetime 1000\nmax_initial_velocity 4\nmin_initial_velocity 2\n"
             "color 0.5 0.25 1\nunknown 5\n\n   \nrate 200\n",
             &root);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "chimney");
    EXPECT_EQ(e->parent, &root);
    // This force comes from the type spark; accelerationY goes to a field of its own, so neither
    // replaces the other.
    EXPECT_EQ(e->externalForce.y, -10.0f);
    EXPECT_EQ(e->rateConstant, 200.0f); // a later line overrides
    EXPECT_EQ(e->rateTrackName, "smoke_rate");
    ASSERT_NE(e->rateTrack, nullptr);
    // The track wins over the constant: 600, not 200.
    EXPECT_EQ(e->rate(), 600.0f);
    EXPECT_EQ(e->accelerationConstant.x, 0.0f);
    EXPECT_EQ(e->accelerationConstant.y, -2.5f);
    EXPECT_EQ(e->accelerationConstant.z, 1.0f);
    EXPECT_EQ(e->apertureX(), 1.5f);
    EXPECT_EQ(e->apertureY(), 2.5f);
    EXPECT_EQ(e->maxAngle(), 30.0f);
    EXPECT_EQ(e->maxInitialLifetime(), 3000.0f);
    EXPECT_EQ(e->minInitialLifetime(), 1000.0f);
    EXPECT_EQ(e->maxInitialVelocity(), 4.0f);
    EXPECT_EQ(e->minInitialVelocity(), 2.0f);
    EXPECT_EQ(e->particleColor.x, 0.5f);
    EXPECT_EQ(e->particleColor.z, 1.0f);
    // The file gives three colour numbers; the fourth comes out as 1.
    EXPECT_EQ(e->particleColor.w, 1.0f);
    EXPECT_EQ(e->particleCount, 1000u);
    EXPECT_TRUE(e->active);
    EXPECT_FALSE(e->paused);
}

TEST_F(EmitterFiles, StylesAndTypeCodes)
{
    // The type word is compared with its case: "Fire" ends like the unknown word "rain", without
    // the fire style and with a force of 1.
    const struct
    {
        const char* type;
        bool fire;
        float force;
    } cases[] = {{"fire", true, 1.0f},     {"Fire", false, 1.0f},  {"smoke", false, 1.0f},
                 {"spark", false, -10.0f}, {"steam", false, 0.0f}, {"rain", false, 1.0f}};
    for (const auto& c : cases)
    {
        std::unique_ptr<AnimatedEmitter> e(load("e", std::string("type ") + c.type + "\n"));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->fireStyle, c.fire) << c.type;
        EXPECT_EQ(e->externalForce.y, c.force) << c.type;
        EXPECT_EQ(e->accelerationConstant.y, 0.0f);
    }
    // The type code follows the scene id the handler holds at the time of the load, not the type
    // word in the file.
    for (QXE::SceneId scene : {QXE::SCENE_TAMARU, QXE::SCENE_DRAVOK, QXE::SCENE_3, QXE::SCENE_UNKNOWN})
    {
        handler.sceneId = scene;
        std::unique_ptr<AnimatedEmitter> e(load("e", "type fire\n"));
        EXPECT_EQ(e->type, scene == 1 ? QXE::EMITTER_FIRST_SCENE : QXE::EMITTER) << scene;
    }
}

TEST_F(EmitterFiles, ShortLinesStrayBytesAndMissingFiles)
{
    // Only two of three colour numbers are given, so the third reads as 0. A track without a file
    // leaves its name set and the track null.
    std::unique_ptr<AnimatedEmitter> two(load("two", "color 0.5 0.75\nrate_track absent\n"));
    EXPECT_EQ(two->particleColor.y, 0.75f);
    EXPECT_EQ(two->particleColor.z, 0.0f);
    EXPECT_EQ(two->rateTrack, nullptr);
    EXPECT_EQ(two->rateTrackName, "absent");

    // The line reader stops at a 0xFF byte; reading ends there instead of looping.
    std::unique_ptr<AnimatedEmitter> stray(load("stray", "rate 100\n\xff\xfe junk\nrate 300\n"));
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(stray->rateConstant, 100.0f);

    // Both calls give null, and the name that climbs out of the folder also leaves a note.
    EXPECT_EQ(handler.loadEmitter("absent", nullptr, nullptr), nullptr);
    EXPECT_EQ(handler.loadEmitter("../escape", nullptr, nullptr), nullptr);
    EXPECT_TRUE(os.noted("emitter ../escape leaves the scene folder"));

    // A track name that climbs out costs only the track: the emitter still loads.
    std::unique_ptr<AnimatedEmitter> hostile(load("hostile", "rate_track ../../etc/track\n"));
    EXPECT_EQ(hostile->rateTrack, nullptr);
    EXPECT_TRUE(os.noted("leaves the scene folder"));
}

TEST_F(EmitterFiles, RatesPastEveryCountSpawnAllOrNothing)
{
    const float flood[4] = {7.4e15f, 0.0f, 0.0f, 0.0f};
    write("scene/animations/flood", scenegen::trackBytes(*scenegen::constantTrack(flood)));
    // Lifetimes of at least 1,000,000 ms outlast the one second run below, so the living count
    // equals the number spawned.
    const std::string lives = "min_initial_lifetime 1000000\nmax_initial_lifetime 2000000\n";
    const struct
    {
        const char* rate;
        std::uint32_t living;
    } cases[] = {{"rate_track flood", 1000}, {"rate 1e30", 1000}, {"rate -400", 0}, {"rate nan", 0}};
    for (const auto& c : cases)
    {
        std::unique_ptr<AnimatedEmitter> e(load("vent", lives + c.rate + "\n"));
        ASSERT_NE(e, nullptr) << c.rate;
        // The first update only sets the time base; the second sees 1000 ms pass and emits.
        e->update(0);
        e->update(1000);
        EXPECT_EQ(e->instanceCount, c.living) << c.rate;
    }
}

TEST_F(EmitterFiles, NumbersReadTheSameUnderADecimalComma)
{
    // While this object lives, a parser that follows the locale would stop at the point and read
    // 12.5 as 12.
    enginetest::CommaLocale comma;
    std::unique_ptr<AnimatedEmitter> e(
        load("comma", "rate 12.5\ncolor 0.5 0.25 0.125\naccelerationX 0.75\n"));
    EXPECT_EQ(e->rateConstant, 12.5f);
    EXPECT_EQ(e->particleColor.z, 0.125f);
    EXPECT_EQ(e->accelerationConstant.x, 0.75f);
}

TEST_F(EmitterFiles, SootEmittersUnderTypeSixEmittersReuseTheRateTrack)
{
    QXE::Actor actor("chimneys");
    actor.root = std::make_unique<QXE::Node>("root", QXE::PLAIN_NODE, nullptr, &actor);
    AnimatedEmitter* tracked =
        load("tracked", "type smoke\nrate_track smoke_rate\n", actor.root.get(), &actor);
    AnimatedEmitter* plain = load("plain", "type smoke\n", tracked, &actor);
    // Set between the loads on purpose: the two emitters above keep the ordinary type, and the one
    // below becomes a first-scene emitter.
    handler.sceneId = QXE::SCENE_DRAVOK;
    load("first_scene", "type smoke\nrate_track smoke_rate\n", actor.root.get(), &actor);
    ASSERT_EQ(actor.emitters.size(), 3u);

    actor.attachSootEmitters(handler.files, handler.dataPath);
    // Two of the three emitters get a soot child, and these join the actor's list as well: 3 + 2 =
    // 5.
    ASSERT_EQ(actor.emitters.size(), 5u);
    // Looks at direct children only. plain hangs below tracked, so a deeper search could return
    // the soot of the wrong emitter.
    const auto sootBelow = [](QXE::Node* node) -> AnimatedEmitter*
    {
        for (const std::unique_ptr<QXE::Node>& child : node->children)
            if (child->name == "soot")
                return dynamic_cast<AnimatedEmitter*>(child.get());
        return nullptr;
    };
    AnimatedEmitter* soot = sootBelow(tracked);
    ASSERT_NE(soot, nullptr);
    EXPECT_EQ(soot->type, QXE::EMITTER);
    EXPECT_EQ(soot->particleColor.x, 2.0f);
    EXPECT_EQ(soot->particleColor.y, 0.8f);
    EXPECT_EQ(soot->particleColor.z, 0.2f);
    ASSERT_NE(soot->rateTrack, nullptr);
    // The soot has a track object of its own with the same value, so neither emitter depends on
    // the other's lifetime for its rate.
    EXPECT_NE(soot->rateTrack.get(), tracked->rateTrack.get());
    EXPECT_EQ(soot->rate(), 600.0f);
    // Attaching neither fills the particle pool nor starts the emitter.
    EXPECT_TRUE(soot->particles.empty());
    EXPECT_FALSE(soot->active);
    AnimatedEmitter* plainSoot = sootBelow(plain);
    ASSERT_NE(plainSoot, nullptr);
    EXPECT_EQ(plainSoot->rateTrack, nullptr);
    // Emitters of the first scene (type 5) get none.
    EXPECT_EQ(sootBelow(actor.root->children.back().get()), nullptr);
}
