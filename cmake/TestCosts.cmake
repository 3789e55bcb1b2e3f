# The slow tests' cases, started first. CTest runs the costliest cases first; a build folder keeps
# each case's time from its last run (Testing/Temporary/CTestCostData.txt), but a fresh one has no
# times and would start the cases in the order they are declared, so a slow case declared late ends
# the run alone. A COST set here stays in force in later runs too; it only orders the start.
#
# Triples: test program, test suite (the name before the case's ".", without a parameterised
# prefix) and its slowest case's seconds, as measured in a whole run of the suite on two cores
# (CI's machine).
set(CORVANE_TEST_COSTS
  qtui_main_run_tests MainWindowRun 65
  cl_morlund_cold_cache_tests MorlundColdCacheTest 63
  cl_morlund_class_tests GaussFilterNodeTest 34
  cl_zarvex_cold_cache_tests RaytraceColdCache 30
  cl_zarvex_tests RaytracePlugin 22
  qtui_whole_pages_tests WholePages 20
  qtui_benchmark_tests BenchmarkRun 17
  cl_morlund_tests HostileScenesTest 16
  cl_tollek_kernel_tests BitcoinKernelTest 15
  cl_driftel_cold_cache_tests DriftelColdCacheTest 12
  qtui_client_tests ClientCycleTest 10
  qtui_client_tests UserFilesClient 10
  cvx_cl_build_race_tests ProgramBuildRace 9
  cl_peskar_detector_tests FaceAccuracyTest 9
  cl_zarvex_tests RaytraceWorkers 9
  cl_vesk_tests DiagPluginTest 9
  cl_zarvex_frame_tests PathTraceStaticSceneTest 8
  cl_morlund_tests MorlundPluginTest 8
  cl_peskar_coldcache_tests FaceColdCacheTest 8
  cl_peskar_detector_tests FaceGpuPathTest 8
  zarvex_bake_tool_tests BakeTool 8
  cl_peskar_tests FaceDetectionAppTest 8
  cl_tollek_cold_cache_tests BitcoinColdCache 8
  cl_zarvex_frame_tests PathTraceImageTest 6
  cl_driftel_solver_tests TVL1SolverTest 6
  cl_peskar_tests FaceDetectionPlugin 6
  cl_driftel_tests TVL1AppTest 6
  cl_morlund_tests HostileMediaTest 6
  cl_peskar_coldcache_tests FaceTuningColdCacheTest 6
  qtui_options_cycle_tests OptionsCycleTest 3
  cl_tollek_tests BitcoinPluginTest 2)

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
