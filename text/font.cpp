// text/font.cpp: the font registry and the font file.
#include "text/text.h"
