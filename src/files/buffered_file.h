// Buffered files: a file read whole into a grow buffer when it is opened and written back whole,
// into the save area, when it is closed. The file and text built-ins, game save and load and other
// loaders use them instead of streams; nothing reaches the disk before the close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/buffer.h"

struct BufferedFile {
    // The whole file (a grow buffer, alignment 1): its position is the file position, its size the
    // length. Owned.
    Buffer_Standard* buffer = nullptr;
    bool textMode = false;   // the mode held 't'
    bool hasName = false;
    std::string name;        // the path written back to
    bool writeBack = false;  // the mode held 'w', 'a' or '+'
};

// Opens a file by full path with a mode text ('r' and 'a' read the file through the game directory,
// else the save area; 'w', 'a' and '+' write back on close; 'a' starts at the end; 't' skips a UTF-8
// byte-order mark). A file opened for reading and writing keeps the content it was read with, so a
// close writes back at least what was there. Null when a read-only mode finds no file.
BufferedFile* BufferedFile_Open(const char* path, const char* mode);
// A read-only file over a copy of length bytes of text, position 0, never written anywhere.
BufferedFile* BufferedFile_OpenFromText(const char* text, size_t length);
// Writes back when asked (the bytes up to the used size, through the save area), then frees the
// file. False when the write-back failed.
bool BufferedFile_Close(BufferedFile* file);
// Block read and write at the position; the bytes moved.
size_t BufferedFile_Read(void* destination, size_t size, size_t count, BufferedFile* file);
size_t BufferedFile_Write(const void* source, size_t size, size_t count, BufferedFile* file);
// The next byte; at or after the end 0xFF, and the position still moves one further.
int32_t BufferedFile_ReadByte(BufferedFile* file);
// Writes a text with every line feed not preceded by a carriage return turned into CR LF; the
// bytes written.
int32_t BufferedFile_WriteText(BufferedFile* file, const char* text);
// Skips white space and reads a number as strtod does in the C locale; the characters used (0 and a
// value of 0 when nothing parses, the position then after the white space).
int32_t BufferedFile_ReadReal(BufferedFile* file, double* value);
// origin 0 from the start, 1 from the position, 2 back from the end; any other origin leaves the
// position. The position afterwards.
int32_t BufferedFile_Seek(BufferedFile* file, int32_t offset, int32_t origin);
int32_t BufferedFile_Tell(const BufferedFile* file);
bool BufferedFile_AtEnd(const BufferedFile* file);
// At the end, or the next byte is a carriage return or a line feed.
bool BufferedFile_AtLineEnd(const BufferedFile* file);
