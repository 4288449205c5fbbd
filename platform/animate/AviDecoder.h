// Decodes every frame of a video clip into pictures.
#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

struct TDecodedClip
{
    std::vector<QImage> frames; // RGB32, in display order
    int frameIntervalMs = 100;
};

// The whole clip, or nothing when the file is missing, holds no video stream
// or a frame does not decode. The decoder is FFmpeg, in the module
// libvarnel_avi.so beside the program; it is loaded with the first clip, so
// that a start of the program does not pay for FFmpeg's libraries. Without
// the module no clip opens.
std::optional<TDecodedClip> DecodeClip(const QString &fileName);
