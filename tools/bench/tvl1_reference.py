#!/usr/bin/env python3
"""OpenCV's Dual TV-L1 optical flow over consecutive frame pairs of a video, with the optical-flow
test's parameters; prints the rate in megapixels of solved frame pairs per second.

Usage: tvl1_reference.py VIDEO PAIRS THREADS
"""
import sys
import time

import cv2


def main():
    video, pairs, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    cv2.setNumThreads(threads)
    capture = cv2.VideoCapture(video)
    frames = []
    # Frames are decoded and turned grey before the clock starts.
    while len(frames) < pairs + 2:
        ok, frame = capture.read()
        if not ok:
            break
        frames.append(cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY))
    if len(frames) < pairs + 2:
        sys.exit(f"tvl1_reference.py: {video} has fewer than {pairs + 2} frames")
    # The test solves (1, 2), (2, 3), ...
    frames = frames[1:]

    # tau, lambda, theta, scales, warps, epsilon (0: never stops early), inner iterations,
    # outer iterations, scale step, gamma, median size, initial flow.
    solver = cv2.optflow.DualTVL1OpticalFlow_create(0.25, 0.15, 0.3, 5, 5, 0.0, 20, 1, 0.5, 0.0, 3, False)
    solver.calc(frames[0], frames[1], None)  # first call sets up the solver's buffers

    start = time.perf_counter()
    for i in range(pairs):
        solver.calc(frames[i], frames[i + 1], None)
    seconds = time.perf_counter() - start
    height, width = frames[0].shape
    print(f"{pairs * width * height / 1e6 / seconds:.4f}")


if __name__ == "__main__":
    main()
