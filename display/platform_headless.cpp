// display/platform_headless.cpp: in-memory frames, scripted input and a manual clock.
