#pragma once

// A test plug-in inside the test program (its factory create_test_held_build, which the program
// exports): from its start it reports a program build under way and, as the OpenCL compiler holds
// a first run's build, hears no cancel until the case lets the build end.
namespace heldbuild
{

// Tests made from now on build until letGo.
void hold();
// Ends the build under way and every later one at once.
void letGo();
// True while a test's build is under way.
bool building();

} // namespace heldbuild
