// The strip's lengths, all derived from the font size and scaled with the
// screen (BScreen::Scale): at 96 dpi a strip of font size 24 is 51 rows
// high with its baseline at row 35, and parks with 6 rows on screen.
#pragma once

// The strip frame's height (its rows less one, as BRect heights go).
float strip_height();
// The text's baseline, from the strip's top row.
float strip_baseline();
// The size the text is drawn at.
float strip_font_size();
// The rows that stay on screen while the strip is parked.
float parked_rows();
