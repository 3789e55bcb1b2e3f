/*
 * Tests the particle emitter by itself, with rates and limits set on the object instead of read
 * from a file. The first update after start records the time; later ones turn the elapsed
 * milliseconds into new particles, age and move the living ones and fill the instance records.
 * Several tests call emissionCount, the counting step alone, to check its arithmetic and the
 * fraction it carries between frames. Random draws depend on a counter that differs between
 * emitters, and one test runs this program again to see that the sequences repeat.
 */
#include "engine/emitters/AnimatedEmitter.h"
#include "engine/graph/Camera.h"
#include "engine/graph/Track.h"
#include "engine/scene/Hooks.h"
#include "zu/testing/Processes.h"
#include "zu/testing/Scratch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using QXE::AnimatedEmitter;

namespace
{

// Gives a started emitter without parent or actor. Lifetimes of at least 1,000,000 ms keep
// particles alive through these short runs, so instanceCount shows how many were spawned, up to
// the size of the pool.
std::unique_ptr<AnimatedEmitter> emitter(float rate, std::uint32_t pool = 1000)
{
    std::unique_ptr<AnimatedEmitter> e(QXE::createAnimatedEmitter("sparks", QXE::EMITTER, nullptr, nullptr));
    e->rateConstant = rate;
    e->maxAngleConstant = 30.0f;
    e->apertureXConstant = 2.0f;
    e->apertureYConstant = 3.0f;
    e->minInitialVelocityConstant = 1.0f;
    e->maxInitialVelocityConstant = 4.0f;
    e->minInitialLifetimeConstant = 1.0e6f;
    e->maxInitialLifetimeConstant = 2.0e6f;
    e->allocateParticles(pool);
    e->start();
    return e;
}

// The draws of the first particles an emitter spawns.
std::string drawsOf(AnimatedEmitter& e, std::uint32_t count)
{
    // A rate of 200 makes one particle a second, so 8 particles in the second between the two
    // updates need 1600. The emitter must not have been updated before, as update(0) has to set
    // its time base.
    e.rateConstant = 200.0f * static_cast<float>(count);
    e.update(0);
    e.update(1000);
    std::ostringstream out;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const QXE::Particle& p = *e.particles[i];
        out << p.seed << ' ' << p.lifetime << ' ' << p.velocity.x << ' ' << p.velocity.y << ' '
            << p.velocity.z << ' ' << p.position.x << ' ' << p.position.z << '\n';
    }
    return out.str();
}

// Names the environment variable that tells TwoEmittersDrawDifferentSequences where to write its
// draws; while it is unset, that test writes no file.
constexpr const char* drawsVariable = "CORVANE_EMITTER_DRAWS";

} // namespace

TEST(EngineEmitter, FirstUpdateAfterStartOnlyRecordsTheTime)
{
    // 200000 / 200 is 1000 particles a second, so the single millisecond from 5000 to 5001 further
    // down is enough to make one due.
    auto e = emitter(200000.0f);
    EXPECT_EQ(e->type, QXE::EMITTER);
    EXPECT_EQ(e->particleCount, 1000u);
    EXPECT_EQ(e->instances.size(), 1000u);
    e->update(5000);
    EXPECT_EQ(e->instanceCount, 0u);
    EXPECT_EQ(e->lastTimeMs, 5000.0f);
    EXPECT_FLOAT_EQ(e->lastTimeS, 5.0f);
    EXPECT_EQ(e->deltaMs, 0.0f);

    // Time going back emits nothing and ages nothing; start on a running emitter changes nothing.
    e->update(5001);
    const std::uint32_t living = e->instanceCount;
    EXPECT_GT(living, 0u);
    e->update(4000);
    EXPECT_EQ(e->instanceCount, living);
    EXPECT_EQ(e->deltaMs, 0.0f);
    e->start();
    // The backward update still stored its time, so the next step is measured from 4000 and not
    // from 5001.
    EXPECT_EQ(e->lastTimeMs, 4000.0f);

    // An inactive or paused emitter does nothing.
    std::unique_ptr<AnimatedEmitter> idle(QXE::createAnimatedEmitter("idle", 5, nullptr, nullptr));
    // This emitter is never started, so a full second at a high rate still spawns nothing.
    idle->rateConstant = 200000.0f;
    idle->allocateParticles(10);
    idle->update(0);
    idle->update(1000);
    EXPECT_EQ(idle->instanceCount, 0u);
    // A paused emitter leaves its recorded time alone too, which is why 9000 doesn't show up
    // below.
    e->paused = true;
    e->update(9000);
    EXPECT_EQ(e->lastTimeMs, 4000.0f);
}

TEST(EngineEmitter, EmitsRateTimesTimeOver200WithTheRemainderCarried)
{
    // The slow case shows why the remainder matters: 37 at steps of 33 ms is about 0.0061 of a
    // particle per update. Dropping the fraction each time would emit nothing, yet after 300
    // updates about 1.83 are due and one has to be out.
    const struct
    {
        float rate;
        std::uint32_t stepMs;
        int updates;
    } cases[] = {{200.0f, 1000, 10}, {100.0f, 1000, 10}, {100.0f, 500, 40},
                 {600.0f, 250, 40},  {37.0f, 33, 300},   {1.0e4f, 16, 200}};
    for (const auto& c : cases)
    {
        auto e = emitter(c.rate);
        // Sets the time base, so that the first step of the loop has a full stepMs behind it.
        e->emissionCount(0);
        std::int64_t emitted = 0;
        for (int k = 1; k <= c.updates; ++k)
        {
            emitted += e->emissionCount(static_cast<std::uint32_t>(k) * c.stepMs);
            // The total due since the start, compared with the total emitted, so that small losses
            // adding up over many updates are caught. The 1e-3 lets a product that lands just
            // below a whole number count as that number.
            const double exact = static_cast<double>(c.rate) * k * c.stepMs / 1000.0 / 200.0;
            // Float rounding of the carried remainder may hold one particle back for a while.
            EXPECT_LE(static_cast<double>(emitted), std::floor(exact + 1e-3)) << c.rate << " at update " << k;
            EXPECT_GE(static_cast<double>(emitted), std::floor(exact + 1e-3) - 1.0)
                << c.rate << " at update " << k;
        }
    }
    // Exact binary fractions: one particle per second at 200, one every second update at 100.
    auto one = emitter(200.0f);
    auto half = emitter(100.0f);
    one->emissionCount(0);
    half->emissionCount(0);
    for (std::uint32_t k = 1; k <= 6; ++k)
    {
        EXPECT_EQ(one->emissionCount(k * 1000), 1);
        // Half a particle is due each second: 0.5 is carried out of the odd updates and completes
        // a whole one in the even ones.
        EXPECT_EQ(half->emissionCount(k * 1000), k % 2 == 0 ? 1 : 0);
    }

    // A rate track takes the constant's place.
    auto tracked = emitter(0.0f);
    auto rate = std::make_unique<QXE::TrackNode>();
    rate->segment = std::make_unique<QXE::TrackSegment>();
    rate->segment->a[0] = 400.0f;
    tracked->setRateTrack(std::move(rate));
    tracked->emissionCount(0);
    // The constant is 0, so these can only come from the track: 400 for one second, over 200, is
    // 2.
    EXPECT_EQ(tracked->emissionCount(1000), 2);
}

// The rate comes from the emitter file: a count no integer holds emits nothing and carries
// nothing to the next frame.
TEST(EngineEmitter, AfterARateNoCountHoldsASoundRateEmitsAgain)
{
    for (float rate :
         {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        auto e = emitter(rate);
        e->update(0);
        e->update(1000);
        // A NaN or infinity left in the remainder would spoil each later sum. From 0, a rate of
        // 200 over the next second gives exactly one particle.
        EXPECT_EQ(e->emissionRemainder, 0.0f) << rate;
        e->rateConstant = 200.0f;
        EXPECT_EQ(e->emissionCount(2000), 1) << rate;
    }
}

TEST(EngineEmitter, LivingParticlesBecomeInstanceRecords)
{
    // One second at 600 spawns three, and the pool of five leaves room for the one that follows at
    // 1500 ms.
    auto e = emitter(200.0f * 3.0f, 5);
    // This acceleration and the style's force add up: -2 and -10 give the -12 used below.
    e->accelerationConstant.set(0.0f, -2.0f, 0.0f);
    e->configureSpark();
    EXPECT_EQ(e->externalForce.y, -10.0f);
    e->update(0);
    e->update(1000);
    ASSERT_EQ(e->instanceCount, 3u);
    const QXE::Particle& p = *e->particles[0];
    const QXE::ParticleInstance& r = e->instances[0];
    // Spawned this update: the record carries the spawn state.
    EXPECT_EQ(r.position[0], p.position.x);
    EXPECT_EQ(r.velocity[1], p.velocity.y);
    EXPECT_EQ(r.lifeFraction, 1.0f);
    EXPECT_EQ(p.birthTimeMs, 1000);

    // p refers to the particle inside the emitter, so its velocity has to be copied before the
    // next update changes it.
    const QXE::Vector3D before = p.velocity;
    e->update(1500);
    // Semi-implicit Euler over half a second with (0, -12, 0).
    EXPECT_FLOAT_EQ(p.velocity.y, before.y - 6.0f);
    EXPECT_EQ(p.age, 500.0f);
    EXPECT_EQ(e->instanceCount, 4u); // 1.5 more at 600 over half a second: one, and half carried
    EXPECT_EQ(e->emissionRemainder, 0.5f);
    // Falls from 1 at birth towards 0 as the age nears the lifetime.
    EXPECT_FLOAT_EQ(e->instances[0].lifeFraction, 1.0f - 500.0f / p.lifetime);
    // The 500 ms add 0.025 to the seed. The seed sets particles apart in their animation, and fmod
    // wraps the phase below 1.
    EXPECT_FLOAT_EQ(e->instances[0].animationPhase, std::fmod(500.0f * 0.00005f + p.seed, 1.0f));
}

TEST(EngineEmitter, RatesNoCountHoldsEmitAllOrNothing)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // 7.4e15 asks for 3.7e13 particles in one second, more than 32 bits hold. Such counts, and
    // infinity, fill the pool of 10 and stop there; negative rates and NaN spawn nothing.
    const struct
    {
        float rate;
        std::uint32_t living;
    } cases[] = {
        {7.4e15f, 10},
        {1.0e30f, 10},
        {infinity, 10},
        {-1.0f, 0},
        {-1.0e30f, 0},
        {-infinity, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
    {
        auto e = emitter(c.rate, 10);
        e->update(0);
        e->update(1000);
        EXPECT_EQ(e->instanceCount, c.living) << c.rate;
        EXPECT_EQ(e->emissionRemainder, 0.0f) << c.rate;
    }
}

TEST(EngineEmitter, FireNeverHeadsOutwardAcrossItsAxis)
{
    // 1000 particles fall due in the one second, which fills the pool exactly, so the loop below
    // sees only spawned ones.
    auto e = emitter(200.0f * 1000.0f);
    e->configureFire();
    EXPECT_TRUE(e->fireStyle);
    e->maxAngleConstant = 60.0f;
    e->update(0);
    e->update(1000);
    ASSERT_EQ(e->instanceCount, 1000u);
    int crossing = 0;
    for (const auto& p : e->particles)
    {
        // Velocity times position along an axis is positive when a particle moves away from the
        // centre, so at most 0 means it heads inward or stands still on that axis.
        EXPECT_LE(p->velocity.x * p->position.x, 0.0f);
        EXPECT_LE(p->velocity.z * p->position.z, 0.0f);
        crossing += p->position.x != 0.0f ? 1 : 0;
    }
    // With the particles all at x = 0 the products above would be 0 and prove nothing, so nearly
    // all have to start off the axis.
    EXPECT_GT(crossing, 900);

    // Without the fire style about half of them head outward.
    auto smoke = emitter(200.0f * 1000.0f);
    smoke->configureSmoke();
    smoke->maxAngleConstant = 60.0f;
    smoke->update(0);
    smoke->update(1000);
    int outward = 0;
    for (const auto& p : smoke->particles)
        outward += p->velocity.x * p->position.x > 0.0f ? 1 : 0;
    // The bound lies well below the expected half, so that chance in the draws doesn't fail the
    // test.
    EXPECT_GT(outward, 300);
}

TEST(EngineEmitter, SortsRecordsBackToFront)
{
    QXE::Camera camera;
    camera.lookAt({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    camera.update();
    auto e = emitter(0.0f, 6);
    // Seen from z = 5 towards the origin, a smaller z is farther away: -20 lies 25 off and 4 only
    // 1. Back to front is therefore ascending z.
    const float zs[] = {1.0f, -20.0f, 4.0f, -3.0f, 0.0f, -3.0f};
    for (int i = 0; i < 6; ++i)
    {
        e->instances[static_cast<std::size_t>(i)].position[2] = zs[i];
        // The colour repeats the depth, so a sort that moved positions without the rest of the
        // record would show.
        e->instances[static_cast<std::size_t>(i)].color[0] = zs[i];
    }
    e->instanceCount = 5; // the sixth is no valid record
    e->sortByDepth(camera);
    const float expected[] = {-20.0f, -3.0f, 0.0f, 1.0f, 4.0f, -3.0f};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(e->instances[static_cast<std::size_t>(i)].position[2], expected[i]);
        EXPECT_EQ(e->instances[static_cast<std::size_t>(i)].color[0], expected[i]);
    }
}

TEST(EngineEmitterSequence, TwoEmittersDrawDifferentSequences)
{
    auto first = emitter(0.0f, 8);
    auto second = emitter(0.0f, 8);
    // The counter goes up by one from one emitter to the next, so the order of creation decides
    // which sequence an emitter draws.
    EXPECT_EQ(second->random.counter, first->random.counter + 1);
    const std::string a = drawsOf(*first, 8);
    const std::string b = drawsOf(*second, 8);
    EXPECT_NE(a, b);
    if (const char* path = std::getenv(drawsVariable))
        std::ofstream(path) << a << "--\n" << b;
}

TEST(EngineEmitterSequence, ANewProcessDrawsTheSameSequences)
{
    const auto folder = zutest::scratchFolder();
    // On Linux this link leads to the running program, so the children run this same test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> runs;
    for (int run = 0; run < 2; ++run)
    {
        const std::string out = (folder / ("draws" + std::to_string(run))).string();
        // The filter keeps the child to the one drawing test. Its two emitters are then the first
        // it creates, with the same counters in both runs, and the child doesn't reach this test
        // and start children of its own.
        zutest::ChildProcess drawer(
            zutest::Program{{self, "--gtest_filter=EngineEmitterSequence.TwoEmittersDrawDifferentSequences"},
                            {std::string(drawsVariable) + "=" + out}});
        ASSERT_TRUE(drawer.end().exitedWith(0)) << drawer.end().why << '\n' << drawer.end().said;
        runs.push_back(zutest::readBytes(out));
    }
    // Two empty files would be equal as well, so the draws must really have been written.
    EXPECT_GT(runs[0].size(), 100u);
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(EngineAnimatedEmitter, ParametersAndStyles)
{
    std::unique_ptr<AnimatedEmitter> e(QXE::createAnimatedEmitter("steam", QXE::EMITTER, nullptr, nullptr));
    EXPECT_EQ(e->rate(), 0.0f);
    EXPECT_EQ(e->rateTrack, nullptr);
    EXPECT_EQ(e->rateTrackName, "");
    EXPECT_FALSE(e->active);
    EXPECT_FALSE(e->paused);
    // The time of an emitter that has not yet been updated; the seconds below hold the same value
    // divided by 1000.
    EXPECT_EQ(e->lastTimeMs, -1.0f);
    EXPECT_EQ(e->lastTimeS, -0.001f);
    e->setApertureX(1.5f);
    e->setApertureY(2.5f);
    EXPECT_EQ(e->apertureX(), 1.5f);
    EXPECT_EQ(e->apertureY(), 2.5f);

    e->externalForce.set(7.0f, 7.0f, 7.0f);
    e->fireStyle = true;
    // The steam style clears the fire flag but leaves the force as it was, while the smoke style
    // replaces the whole vector, x included.
    e->configureSteam();
    EXPECT_EQ(e->externalForce.x, 7.0f);
    EXPECT_FALSE(e->fireStyle);
    e->configureSmoke();
    EXPECT_EQ(e->externalForce.y, 1.0f);
    EXPECT_EQ(e->externalForce.x, 0.0f);

    // The colour fades with the alpha only when an alpha track drives the node.
    e->particleColor.set(0.5f, 1.0f, 0.25f, 0.75f);
    e->alpha = 0.5f;
    EXPECT_EQ(e->color().w, 0.75f);
    // An empty track is enough: its presence switches the fading on, and the factor is still the
    // alpha of 0.5 set above.
    e->alphaTrack = std::make_unique<QXE::TrackNode>();
    // x, y and z are multiplied by the alpha, so 0.25 becomes 0.125, while w turns into 1 instead
    // of keeping its 0.75.
    const QXE::Vector4D faded = e->color();
    EXPECT_EQ(faded.x, 0.25f);
    EXPECT_EQ(faded.y, 0.5f);
    EXPECT_EQ(faded.z, 0.125f);
    EXPECT_EQ(faded.w, 1.0f);
}
