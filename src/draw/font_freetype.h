// Fonts made from font files: the FreeType library, loading a face into a CFontCV, the glyph cache's
// rasteriser, the signed-distance-field switches and bracket, and the lookup of font files in the
// system fonts folder. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFontCV;

// (Re)starts the FreeType library and reads the distance-field spread it uses.
void Font_InitLibrary();
// The spread last set on (or read from) the library's bitmap distance-field module; 8 before that.
int Font_LibrarySpread();
// After the shaders have loaded: the distance-field shader "__qp_sdf_shader" of the data file. A data
// file without one gets the engine's own, added to the shader table under that name the first time a
// distance-field font draws.
void Font_InitSDFShader();
// Closes a font's face (nothing for other fonts).
void Font_CloseFace(CFontCV& font);

// Around every line drawn with a distance-field font.
void Font_BeginSDF(const CFontCV& font);
void Font_EndSDF();

// The folder whose subfolders are searched for font files named by bare file names.
void Font_SetSystemFontFolder(const std::string& folder);
const std::string& Font_SystemFontFolder();
bool Font_SystemFontExists(const char* name);
// The whole file, or false when it cannot be found or read.
bool Font_LoadSystemFontFile(const char* name, std::vector<uint8_t>* bytes);
