// The digest and base64 built-ins: md5_* and sha1_* of texts and files, base64_encode and
// base64_decode. They belong to the platform group's registration list ("Tamber.."), each with one
// argument: base64_encode, base64_decode, md5_string_unicode, md5_string_utf8, md5_file,
// sha1_string_unicode, sha1_string_utf8, sha1_file.
#pragma once

#include <string>

#include "core/runtime/rvalue.h"

class CInstance;

// The digest of a file's bytes: the save-area copy when there is one, else the game directory's;
// the empty text when the file is in neither place (or vanished before it was read).
std::string Md5_OfFile(const char* name);
std::string Sha1_OfFile(const char* name);

void F_Base64Encode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Base64Decode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Md5StringUnicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Md5StringUtf8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Md5File(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Sha1StringUnicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Sha1StringUtf8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Sha1File(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
