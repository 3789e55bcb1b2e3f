"""OpenCV's GaussianBlur on one RGBA frame, for tools/bench/gauss.sh.

Usage: gauss_opencv.py FRAME.png RADIUS FRAMES (cpu|opencl)
Prints the frames per second of FRAMES blurs with size 2r+1 and sigma (r+0.5)/3, edges repeated.
The OpenCL path keeps the frame on the device and waits for it after every blur.
"""
import sys
import time

import cv2


def main():
    frame_path, radius, frames, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    frame = cv2.imread(frame_path, cv2.IMREAD_UNCHANGED)
    size = 2 * radius + 1
    sigma = (radius + 0.5) / 3
    if path == "cpu":
        cv2.ocl.setUseOpenCL(False)
        cv2.setNumThreads(8)
        source, blurred = frame, frame.copy()
        finish = lambda: None
    else:
        cv2.ocl.setUseOpenCL(True)
        if not cv2.ocl.useOpenCL():
            sys.exit("OpenCV has no OpenCL device")
        source = cv2.UMat(frame)
        blurred = cv2.UMat(frame.shape[0], frame.shape[1], cv2.CV_8UC4)
        finish = cv2.ocl.finish
    # One blur first: OpenCV builds its kernels then.
    cv2.GaussianBlur(source, (size, size), sigma, dst=blurred, sigmaY=sigma, borderType=cv2.BORDER_REPLICATE)
    finish()
    start = time.perf_counter()
    for _ in range(frames):
        cv2.GaussianBlur(source, (size, size), sigma, dst=blurred, sigmaY=sigma, borderType=cv2.BORDER_REPLICATE)
        finish()
    print(f"{frames / (time.perf_counter() - start):.1f}")


if __name__ == "__main__":
    main()
