/*
 * Repeats the device queries in a timed loop and reports a status instead of a speed.
 * appInitialize has to come before appRun, because the loop is handed the renderer and calls the
 * queries created there; appFinish releases both.
 */
#include "tests/cl_vesk/DiagApp.h"

#include "cvx/TimedLoop.h"
#include "cvx/gl/PictureRenderer.h"

bool DiagApp::appInitialize()
{
    width = descriptor().env.width;
    height = descriptor().env.height;
    queries = std::make_unique<DiagQueries>();
    queries->init(0, contexts(), binary());
    renderer = cvx::gl::makePictureRenderer(runContext(), "media/desktop/diag/logo_frame.png", GL_RGB,
                                            descriptor().test_id, descriptor().env.write_path);
    return true;
}

bool DiagApp::appRun()
{
    const int iterations = cvx::runTimedLoop(*this, totalTimer, computeTimer, *renderer, width, height,
                                             [this] { queries->run(); });
    // A negative count ends the run with the result untouched here, so neither a score nor an OK
    // status is written.
    if (iterations < 0)
        return true;

    tfw::TestResult& result = contextResult(0);
    result.score = 1.0;
    result.unit = "status";
    result.status = tfw::TestResult::OK;
    result.compute_result.iteration_count = iterations;
    cvx::logLoopTimes(iterations, computeTimer, totalTimer);
    return true;
}

bool DiagApp::appFinish()
{
    queries.reset();
    renderer.reset();
    return true;
}
