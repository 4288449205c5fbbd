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
// or a frame does not decode.
std::optional<TDecodedClip> DecodeClip(const QString &fileName);
