"""OpenCV's CPU cascade classifier over frames of the face-detection clip, for tools/bench/facedetect.sh.

Usage: facedetect_opencv.py VIDEO CASCADE FIRST COUNT THREADS
Decodes frames FIRST .. FIRST+COUNT-1 of VIDEO and turns them grey before timing, then runs
detectMultiScale on each with window sizes 40 to 109 in 24 sizes (scale factor (109/40)^(1/23)),
lone windows dropped. Prints the megapixels of video per second and the mean rectangles per frame.
"""
import sys
import time

import cv2


def main():
    video, cascade_path, first, count, threads = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    capture = cv2.VideoCapture(video)
    frames = []
    index = 0
    while len(frames) < count:
        ok, frame = capture.read()
        if not ok:
            sys.exit(f"{video} ends before frame {first + count - 1}")
        if index >= first:
            frames.append(cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY))
        index += 1
    cv2.setNumThreads(threads)
    cv2.ocl.setUseOpenCL(False)
    cascade = cv2.CascadeClassifier(cascade_path)
    if cascade.empty():
        sys.exit("cannot read the cascade " + cascade_path)
    factor = (109.0 / 40.0) ** (1.0 / 23.0)

    def detect(grey):
        return cascade.detectMultiScale(grey, scaleFactor=factor, minNeighbors=1, minSize=(40, 40), maxSize=(109, 109))

    detect(frames[0])  # first call sets up the classifier's buffers
    found = 0
    start = time.perf_counter()
    for grey in frames:
        found += len(detect(grey))
    seconds = time.perf_counter() - start
    height, width = frames[0].shape
    print(f"{count * width * height / 1e6 / seconds:.3f} {found / count:.2f}")


if __name__ == "__main__":
    main()
