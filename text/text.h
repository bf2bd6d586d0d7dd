// text/text.h: the font registry, the font file, drawing and measuring text.
#pragma once
