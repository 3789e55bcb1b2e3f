# The slow tests' cases, started first. CTest runs the costliest cases first; a build folder keeps
# each case's time from its last run (Testing/Temporary/CTestCostData.txt), but a fresh one has no
# times and would start the cases in the order they are declared, so a slow case declared late ends
# the run alone. A COST set here stays in force in later runs too; it only orders the start.
#
# Triples: test program, test suite (the name before the case's ".", without a parameterised
# prefix) and its cases' seconds, as measured in whole runs of the suite on 8 cores.
set(CORVANE_TEST_COSTS
  cl_morlund_cold_cache_tests MorlundColdCacheTest 90
  qtui_main_run_tests MainWindowRun 70
  cl_zarvex_tests RaytraceWorkers 65
  cl_zarvex_cold_cache_tests RaytraceColdCache 50
  cl_morlund_tests HostileScenesTest 40
  cl_driftel_cold_cache_tests DriftelColdCacheTest 40
  cl_morlund_class_tests GaussFilterNodeTest 35
  cl_driftel_tests TVL1AppTest 30
  cl_zarvex_frame_tests PathTraceStaticSceneTest 28
  cl_peskar_coldcache_tests FaceColdCacheTest 28
  cl_zarvex_tests RaytracePlugin 26
  cvx_cl_build_race_tests ProgramBuildRace 25
  qtui_options_cycle_tests OptionsCycleTest 24
  cl_tollek_kernel_tests BitcoinKernelTest 24
  cl_zarvex_frame_tests PathTraceImageTest 18
  cl_tollek_cold_cache_tests BitcoinColdCache 17
  cl_peskar_detector_tests FaceGpuPathTest 16
  cl_morlund_tests MorlundPluginTest 15
  cl_morlund_tests HostileMediaTest 15
  cl_peskar_coldcache_tests FaceTuningColdCacheTest 15
  qtui_client_tests ClientCycleTest 14
  cl_driftel_solver_tests TVL1SolverTest 12
  cl_tollek_tests BitcoinPluginTest 12
  cl_peskar_tests FaceDetectionAppTest 12
  cl_vesk_tests DiagPluginTest 12
  cl_peskar_detector_tests FaceAccuracyTest 10
  cl_peskar_tests FaceDetectionPlugin 9
  zarvex_bake_tool_tests BakeTool 9
  qtui_benchmark_tests BenchmarkRun 8)

# Gives the discovered cases of the program their cost from CORVANE_TEST_COSTS, through a script
# CTest runs after the program's list of cases.
function(corvane_write_test_costs program)
  set(lines)
  set(costs ${CORVANE_TEST_COSTS})
  while(costs)
    list(POP_FRONT costs name suite seconds)
    if(name STREQUAL program)
      string(APPEND lines
        "  if(test MATCHES \"^([A-Za-z0-9_]+/)?${suite}\\\\.\")\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES COST ${seconds})\n"
        "  endif()\n")
    endif()
  endwhile()
  if(lines)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${program}_costs.cmake)
    file(WRITE ${script} "foreach(test IN LISTS ${program}_TESTS)\n${lines}endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
