/*
 * Turns the video stream of a file into a list of RGB32 pictures, using FFmpeg. The exported
 * function at the end drives one Decoder per clip: open must succeed first, since frameIntervalMs
 * and decodeAll rely on the stream and contexts it sets up. Packets go from the file to the codec,
 * receive collects the frames that come out, and convert makes a QImage of each. A failure at a
 * step gives up the whole clip, and the smart pointers release whatever was acquired by then.
 */
#include "platform/animate/AviDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

// The FFmpeg functions that take the address of a pointer also set it to null; here that is the
// operator's own parameter, as unique_ptr clears its copy itself.
struct FormatCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecFreer
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFreer
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFreer
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScalerFreer
{
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};

// A clip of a thousand frames is far beyond any animation of this kind; the
// bound keeps a damaged file from filling the memory.
constexpr size_t MaxFrames = 1000;
// At this limit one picture of 4096 by 4096 pixels, four bytes each, takes 64 MiB.
constexpr int MaxSide = 4096;

class Decoder
{
public:
    bool open(const QString &fileName)
    {
        AVFormatContext *format = nullptr;
        if (avformat_open_input(&format, fileName.toLocal8Bit().constData(), nullptr, nullptr) < 0)
            return false;
        // Ownership is taken only after a successful open; from here on an early return closes the
        // file through m_format.
        m_format.reset(format);
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        const AVCodec *codec = nullptr;
        m_stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            return false;
        m_codec.reset(avcodec_alloc_context3(codec));
        if (!m_codec || avcodec_parameters_to_context(m_codec.get(), format->streams[m_stream]->codecpar) < 0
            || avcodec_open2(m_codec.get(), codec, nullptr) < 0)
            return false;
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        return m_frame && m_packet;
    }

    int frameIntervalMs() const
    {
        const AVStream *stream = m_format->streams[m_stream];
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            return 100;
        // The rate is a fraction: 30000/1001 gives 1001000 / 30000 = 33 ms, rounded down. The long
        // long constant keeps the product from overflowing an int. A rate above 1000 frames a
        // second would give 0, so 1 is the least returned.
        const int interval = static_cast<int>(1000LL * rate.den / rate.num);
        return interval > 0 ? interval : 1;
    }

    bool decodeAll(std::vector<QImage> &frames)
    {
        while (av_read_frame(m_format.get(), m_packet.get()) >= 0) {
            const bool ours = m_packet->stream_index == m_stream;
            const bool sent = !ours || avcodec_send_packet(m_codec.get(), m_packet.get()) >= 0;
            // Each packet read must be released, whether it was ours, skipped or refused, hence
            // before the result is looked at. The codec keeps its own reference to data it still
            // needs.
            av_packet_unref(m_packet.get());
            if (!sent || (ours && !receive(frames)))
                return false;
        }
        // Drain what the decoder still holds.
        if (avcodec_send_packet(m_codec.get(), nullptr) < 0)
            return false;
        return receive(frames);
    }

private:
    bool receive(std::vector<QImage> &frames)
    {
        for (;;) {
            const int result = avcodec_receive_frame(m_codec.get(), m_frame.get());
            // EAGAIN means the codec wants another packet, AVERROR_EOF that it is fully drained;
            // both end this round normally. Emptying the codec after each packet leaves it ready
            // to accept the next one.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            // The limit is tested once a further frame has arrived, so a clip of exactly 1000
            // frames passes and the 1001st fails the clip instead of cutting it short.
            if (result < 0 || frames.size() >= MaxFrames)
                return false;
            QImage picture = convert(m_frame.get());
            av_frame_unref(m_frame.get());
            if (picture.isNull())
                return false;
            frames.push_back(std::move(picture));
        }
    }

    QImage convert(const AVFrame *frame)
    {
        const int width = frame->width;
        const int height = frame->height;
        if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
            return {};
        // sws_getCachedContext reuses the old scaler or frees it and makes a new one when size or
        // pixel format changed. The pointer must therefore be released to it first, or it could be
        // freed twice. Source and target sizes are equal, so just the pixel format is converted.
        m_scaler.reset(
            sws_getCachedContext(m_scaler.release(), width, height, static_cast<AVPixelFormat>(frame->format), width,
                height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
        if (!m_scaler)
            return {};
        QImage picture(width, height, QImage::Format_RGB32);
        uint8_t *target[4] = { picture.bits(), nullptr, nullptr, nullptr };
        // QImage may pad its lines, so the stride comes from the picture and not from the width.
        const int targetStride[4] = { static_cast<int>(picture.bytesPerLine()), 0, 0, 0 };
        if (sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, height, target, targetStride) != height)
            return {};
        return picture;
    }

    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecFreer> m_codec;
    std::unique_ptr<AVFrame, FrameFreer> m_frame;
    std::unique_ptr<AVPacket, PacketFreer> m_packet;
    std::unique_ptr<SwsContext, ScalerFreer> m_scaler;
    int m_stream = -1;
};

} // namespace

// The entry the program finds when it loads this module (see AviLoader.cpp).
extern "C" __attribute__((visibility("default"))) bool varnel_decode_clip(const QString *fileName, TDecodedClip *clip)
{
    // A clip that does not decode is reported by the caller; FFmpeg's own
    // complaints about it would only reach the terminal.
    av_log_set_level(AV_LOG_QUIET);
    Decoder decoder;
    if (!decoder.open(*fileName))
        return false;
    clip->frameIntervalMs = decoder.frameIntervalMs();
    clip->frames.clear();
    // A file that decodes without error but yields no picture counts as a failure too, so a clip
    // reported as decoded has at least one frame.
    return decoder.decodeAll(clip->frames) && !clip->frames.empty();
}
