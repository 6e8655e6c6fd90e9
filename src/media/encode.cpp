/*
 * Encodes pictures and 16-bit stereo sound into an MP4 file, as H.264 with libx264 and as AAC with
 * FFmpeg's encoder. addVideo and addAudio set up the encoders and streams, startWriting opens the
 * file and writes the header, the append calls feed the encoders, finishVideo and finishAudio
 * drain them, and finish writes the trailer. Packets of both tracks pass through writePackets into
 * one container, guarded by a mutex. The atomic status is the shared gate: once fail or cancel
 * moves it away from writing, the append calls refuse.
 */
#include "media/encode.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "media/sentences.h"
#include "records/errors.h"

namespace lumo::media {
namespace {

LibraryError libraryError(int code) {
    return LibraryError(avErrorText(code));
}

// An encoder that will not open: the system's sentence, followed by FFmpeg's reason.
void opened(int code, const char* refusal) {
    if (code < 0) throw LibraryError(avErrorText(code), refusal);
}

// The output container (the muxer and, once opened, its file).
struct OutputDeleter {
    void operator()(AVFormatContext* context) const {
        // Only a file that `finish` has not closed is still open here: avio_closep sets the
        // pointer to null. Freeing the format context alone would not close it.
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

}  // namespace

struct Writer::State {
    WriterSettings settings;
    std::unique_ptr<AVFormatContext, OutputDeleter> container;
    CodecContextPtr video, audio;
    // Both stream pointers are borrowed: the container owns the streams and frees them with
    // itself.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    FramePtr picture, sound;
    PacketPtr videoPacket, audioPacket;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    std::vector<float> left, right;  // one chunk, de-interleaved
    int64_t audioPts = 0;            // sample frames handed to the sound encoder
};

// Checks that the format's own numbers agree before anything is built on them: FFmpeg must have a
// default layout with that many channels, and a 16-bit sample times the channels must give
// bytesPerFrame, so 2 × 2 = 4 for stereo.
PcmFormat pcmFormat() {
    PcmFormat format;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, format.channels);
    const bool described =
        layout.nb_channels == format.channels &&
        av_get_bytes_per_sample(AV_SAMPLE_FMT_S16) * format.channels == format.bytesPerFrame;
    av_channel_layout_uninit(&layout);
    check(described, sentences::kNoSoundFormat);
    return format;
}

// Copies the samples into a frame of its own, so `pcm` need not outlive the call. It must hold
// sampleFrames × bytesPerFrame readable bytes; 1024 stereo sample frames are 4096 bytes. The
// format, count and layout are set before av_frame_get_buffer, which sizes the buffer from them.
FramePtr soundChunk(const uint8_t* pcm, int sampleFrames, int64_t pts, const PcmFormat& format) {
    FramePtr chunk(av_frame_alloc());
    check(chunk != nullptr, sentences::kCannotAllocateSound);
    chunk->format = AV_SAMPLE_FMT_S16;
    chunk->sample_rate = format.sampleRate;
    chunk->nb_samples = sampleFrames;
    av_channel_layout_default(&chunk->ch_layout, format.channels);
    check(av_frame_get_buffer(chunk.get(), 0) >= 0, sentences::kCannotAllocateSound);
    // Interleaved samples all lie in the first plane, so one copy is enough.
    std::memcpy(chunk->data[0], pcm, static_cast<size_t>(sampleFrames) * format.bytesPerFrame);

    chunk->pts = pts;
    chunk->time_base = AVRational{1, format.sampleRate};
    chunk->pkt_duration = sampleFrames;
    check(chunk->nb_samples == sampleFrames && chunk->ch_layout.nb_channels == format.channels,
          sentences::kBadSoundChunk);
    return chunk;
}

// Prepares the container in memory only; the file is not opened until startWriting.
Writer::Writer(const std::string& path, const WriterSettings& settings)
    : state_(std::make_unique<State>()) {
    state_->settings = settings;
    AVFormatContext* context = nullptr;
    int code = avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr);
    if (code < 0 || !context) throw libraryError(code < 0 ? code : AVERROR(ENOMEM));
    // Ownership passes to the state at once, so a throw further down frees the context.
    state_->container.reset(context);
    // A plain file, never a name read as a URL or another protocol.
    context->url = av_strdup(("file:" + path).c_str());
    if (!context->url) throw libraryError(AVERROR(ENOMEM));
}

Writer::~Writer() = default;

void Writer::addVideo() {
    State& s = *state_;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    check(codec != nullptr, sentences::kCannotWriteH264);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    check(context != nullptr, sentences::kCannotWriteH264);
    context->width = static_cast<int>(s.settings.canvas.width);
    context->height = static_cast<int>(s.settings.canvas.height);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, which lets appendVideo use the picture's index directly as its
    // timestamp.
    context->time_base = AVRational{1, static_cast<int>(kFramesPerSecond)};
    context->framerate = AVRational{static_cast<int>(kFramesPerSecond), 1};
    context->bit_rate = s.settings.videoBitRate;
    context->max_b_frames = 0;  // no reordering: each picture can be encoded at once
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_range = AVCOL_RANGE_MPEG;
    context->thread_count = s.settings.threads;
    // MP4 keeps the codec's parameter sets in its header, so the encoder has to hand them over
    // when it opens instead of repeating them in the stream. The flag therefore has to be set
    // before avcodec_open2.
    if (s.container->oformat->flags & AVFMT_GLOBALHEADER) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (!s.settings.preset.empty()) {
        av_opt_set(context->priv_data, "preset", s.settings.preset.c_str(), 0);
    }
    // A picture marked as an I frame (a shot's first) becomes an IDR frame, a key frame of the
    // movie that a player can seek to at once.
    av_opt_set(context->priv_data, "forced-idr", "1", 0);
    // Quantiser 0 makes x264 code 8-bit pictures without loss, so the bit rate target set above is
    // withdrawn.
    if (s.settings.lossless) {
        context->bit_rate = 0;
        av_opt_set(context->priv_data, "qp", "0", 0);
    }
    opened(avcodec_open2(context.get(), codec, nullptr), sentences::kCannotWriteH264);

    AVStream* stream = avformat_new_stream(s.container.get(), nullptr);
    check(stream != nullptr, sentences::kCannotWriteH264);
    // The parameters are copied only after the encoder is open, because opening fills in the
    // header data they carry.
    check(avcodec_parameters_from_context(stream->codecpar, context.get()) >= 0,
          sentences::kCannotWriteH264);
    // Only a wish: the muxer may choose another time base when it writes the header, which is why
    // writePackets rescales.
    stream->time_base = context->time_base;
    stream->avg_frame_rate = context->framerate;

    s.videoPacket.reset(av_packet_alloc());
    check(s.videoPacket != nullptr, sentences::kCannotWriteH264);
    // Has to precede newPicture, which takes the picture size from s.video and returns null
    // without it.
    s.video = std::move(context);
    s.picture = newPicture();
    if (!s.picture) throw libraryError(AVERROR(ENOMEM));
    s.videoStream = stream;
}

// Only the frame's plane pointers and strides are handed on, so keep the frame alive as long as
// the image is in use.
Image wrapPicture(AVFrame* frame) {
    return Image(PixelFormat::I420, frame->width, frame->height,
                 {frame->data[0], frame->data[1], frame->data[2]},
                 {frame->linesize[0], frame->linesize[1], frame->linesize[2]}, nullptr);
}

// Returns null before addVideo has run and when an allocation fails. The colour tags are the same
// as the encoder's, and format and size are set before the buffer is requested, since they
// determine its planes.
FramePtr Writer::newPicture() const {
    const State& s = *state_;
    if (!s.video) return nullptr;
    FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = s.video->width;
    frame->height = s.video->height;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

void Writer::addAudio(const PcmFormat& format) {
    State& s = *state_;
    const char* refusal = sentences::kCannotWriteAac;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    check(codec != nullptr, refusal);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    check(context != nullptr, refusal);
    // The encoder takes planar float, one plane a channel; appendAudio converts the 16-bit input
    // to it.
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = format.sampleRate;
    av_channel_layout_default(&context->ch_layout, format.channels);
    context->bit_rate = s.settings.audioBitRate;
    context->time_base = AVRational{1, format.sampleRate};
    if (s.container->oformat->flags & AVFMT_GLOBALHEADER) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    opened(avcodec_open2(context.get(), codec, nullptr), refusal);

    AVStream* stream = avformat_new_stream(s.container.get(), nullptr);
    check(stream != nullptr, refusal);
    check(avcodec_parameters_from_context(stream->codecpar, context.get()) >= 0, refusal);
    stream->time_base = context->time_base;

    // frame_size is known only once the encoder is open. For the usual AAC frame of 1024 this
    // makes room for 4096 sample frames, and writing more makes the FIFO grow.
    s.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, format.channels, 4 * context->frame_size));
    s.sound.reset(av_frame_alloc());
    s.audioPacket.reset(av_packet_alloc());
    check(s.fifo && s.sound && s.audioPacket, refusal);
    s.sound->format = AV_SAMPLE_FMT_FLTP;
    s.sound->sample_rate = format.sampleRate;
    // This one frame is allocated at full size and reused for each encoder frame; a shorter last
    // one only lowers nb_samples.
    s.sound->nb_samples = context->frame_size;
    check(av_channel_layout_copy(&s.sound->ch_layout, &context->ch_layout) >= 0, refusal);
    if (int code = av_frame_get_buffer(s.sound.get(), 0); code < 0) throw libraryError(code);
    s.audio = std::move(context);
    s.audioStream = stream;
}

// Needs both tracks: without either it returns false and leaves the status alone. Failures to open
// the file or write the header are recorded through `fail`.
bool Writer::startWriting() {
    State& s = *state_;
    if (!s.video || !s.audio) return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int code = avio_open2(&s.container->pb, s.container->url, AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (code < 0) {
        fail(std::make_exception_ptr(libraryError(code)));
        return false;
    }
    // Interleave strictly by time however far one track runs ahead of the other.
    s.container->max_interleave_delta = 0;
    // av_dict_free has set the pointer back to null, so it can start a new dictionary. With
    // faststart the index is moved to the front of the file when the trailer is written, so
    // playback can begin before the whole file is loaded.
    av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(s.container.get(), &options);
    av_dict_free(&options);
    if (code < 0) {
        fail(std::make_exception_ptr(libraryError(code)));
        return false;
    }
    // Set only once the header is written; until then the append calls return false.
    status_.store(WriterStatus::writing);
    return true;
}

// The encoder may still hold a reference to the last picture's buffer. av_frame_make_writable then
// moves the frame to a new buffer, so the plane pointers can change: fetch and wrap the picture
// anew for each one.
AVFrame* Writer::picture() {
    AVFrame* frame = state_->picture.get();
    if (!frame || av_frame_make_writable(frame) < 0) return nullptr;
    return frame;
}

// Keeps the first error, as later ones are often its consequences. The status becomes failed only
// from writing or created; a cancelled or completed writer keeps its status, though the error is
// still recorded.
void Writer::fail(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = error;
    }
    WriterStatus expected = WriterStatus::writing;
    if (!status_.compare_exchange_strong(expected, WriterStatus::failed)) {
        // The failed exchange has overwritten `expected` with the actual status, so it is set
        // again for the second attempt.
        expected = WriterStatus::created;
        status_.compare_exchange_strong(expected, WriterStatus::failed);
    }
}

std::exception_ptr Writer::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Set only when the container refuses a packet in writePackets, which tells such failures apart
// from those of the encoders.
std::exception_ptr Writer::writeError() const {
    std::lock_guard lock(mutex_);
    return writeError_;
}

// Takes effect only while writing, so a completed or failed writer stays as it is. A call already
// running is not interrupted; the next append sees the new status.
void Writer::cancel() {
    WriterStatus expected = WriterStatus::writing;
    status_.compare_exchange_strong(expected, WriterStatus::cancelled);
}

// Takes packets from one encoder until it has no more to give. EAGAIN (it wants more input) and
// EOF (it is fully drained) are both the normal end, so the same loop serves appending and
// finishing.
bool Writer::writePackets(bool video) {
    State& s = *state_;
    AVCodecContext* context = video ? s.video.get() : s.audio.get();
    AVStream* stream = video ? s.videoStream : s.audioStream;
    AVPacket* packet = video ? s.videoPacket.get() : s.audioPacket.get();
    for (;;) {
        int code = avcodec_receive_packet(context, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) {
            fail(std::make_exception_ptr(libraryError(code)));
            return false;
        }
        // From encoder ticks to stream ticks: picture 3 at 1/30 s becomes 1536 if the stream
        // counts in 1/15360 s.
        av_packet_rescale_ts(packet, context->time_base, stream->time_base);
        packet->stream_index = stream->index;
        {
            // Both tracks share the container, and the muxer does not guard itself against two
            // threads. The lock is dropped before `fail`, which takes the same mutex.
            std::lock_guard lock(mutex_);
            code = av_interleaved_write_frame(s.container.get(), packet);
        }
        av_packet_unref(packet);
        if (code < 0) {
            std::exception_ptr error = std::make_exception_ptr(libraryError(code));
            {
                std::lock_guard lock(mutex_);
                if (!writeError_) writeError_ = error;
            }
            fail(error);
            return false;
        }
    }
}

bool Writer::appendVideo(int64_t index, bool key) {
    return appendVideo(state_->picture.get(), index, key);
}

bool Writer::appendVideo(AVFrame* picture, int64_t index, bool key) {
    State& s = *state_;
    if (status() != WriterStatus::writing || !picture) return false;
    picture->pts = index;
    picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // The encoder is drained after every picture, so it should have room for this one and any
    // negative code counts as a failure.
    int code = avcodec_send_frame(s.video.get(), picture);
    if (code < 0) {
        fail(std::make_exception_ptr(libraryError(code)));
        return false;
    }
    if (!writePackets(true)) return false;
    return true;
}

bool Writer::finishVideo() {
    State& s = *state_;
    // A null frame marks the end of the input and makes the encoder release the pictures it still
    // holds. EOF here means that it was already told, which is no failure.
    int code = avcodec_send_frame(s.video.get(), nullptr);
    if (code < 0 && code != AVERROR_EOF) {
        fail(std::make_exception_ptr(libraryError(code)));
        return false;
    }
    return writePackets(true);
}

namespace {

// Sends the first `samples` sample frames waiting in the FIFO as one encoder frame.
bool encodeFromFifo(Writer::State& s, int samples, int& code) {
    AVFrame* frame = s.sound.get();
    // The encoder may still refer to the samples of the previous frame, so they must not be
    // overwritten in place.
    if ((code = av_frame_make_writable(frame)) < 0) return false;
    frame->nb_samples = samples;
    if (av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(frame->data), samples) !=
        samples) {
        code = AVERROR(EIO);
        return false;
    }
    // Timestamps count sample frames, matching the encoder's time base of 1/sampleRate: full
    // frames of 1024 start at 0, 1024, 2048.
    frame->pts = s.audioPts;
    s.audioPts += samples;
    code = avcodec_send_frame(s.audio.get(), frame);
    return code >= 0;
}

}  // namespace

// Accepts chunks of any length; what does not fill an encoder frame waits in the FIFO for the next
// chunk or for finishAudio. A chunk that is not 16-bit stereo is turned down without failing the
// writer.
bool Writer::appendAudio(const AVFrame* chunk) {
    State& s = *state_;
    if (status() != WriterStatus::writing || !chunk || chunk->format != AV_SAMPLE_FMT_S16 ||
        chunk->ch_layout.nb_channels != 2) {
        return false;
    }
    const int samples = chunk->nb_samples;
    s.left.resize(static_cast<size_t>(samples));
    s.right.resize(static_cast<size_t>(samples));
    const auto* values = reinterpret_cast<const int16_t*>(chunk->data[0]);
    for (int i = 0; i < samples; ++i) {
        // Maps the 16-bit range to -1 up to just under 1: -32768 becomes -1.0 and 16384 becomes
        // 0.5.
        s.left[i] = static_cast<float>(values[2 * i]) * (1.0f / 32768.0f);
        s.right[i] = static_cast<float>(values[2 * i + 1]) * (1.0f / 32768.0f);
    }
    void* planes[2] = {s.left.data(), s.right.data()};
    if (av_audio_fifo_write(s.fifo.get(), planes, samples) != samples) {
        fail(std::make_exception_ptr(libraryError(AVERROR(ENOMEM))));
        return false;
    }
    const int frameSize = s.audio->frame_size;
    // With 1024 to a frame and chunks of 1600, the first chunk gives one frame and leaves 576; the
    // second makes 2176, gives two frames and leaves 128.
    while (av_audio_fifo_size(s.fifo.get()) >= frameSize) {
        int code = 0;
        if (!encodeFromFifo(s, frameSize, code)) {
            fail(std::make_exception_ptr(libraryError(code)));
            return false;
        }
        if (!writePackets(false)) return false;
    }
    return true;
}

bool Writer::finishAudio() {
    State& s = *state_;
    if (status() != WriterStatus::writing) return false;
    int code = 0;
    // Less than one full frame can be left, as appendAudio takes out all the full ones. It goes
    // out as a short last frame, which the encoder accepts only at the end, so no appendAudio may
    // follow.
    if (int left = av_audio_fifo_size(s.fifo.get()); left > 0) {
        if (!encodeFromFifo(s, left, code)) {
            fail(std::make_exception_ptr(libraryError(code)));
            return false;
        }
        if (!writePackets(false)) return false;
    }
    code = avcodec_send_frame(s.audio.get(), nullptr);
    if (code < 0 && code != AVERROR_EOF) {
        fail(std::make_exception_ptr(libraryError(code)));
        return false;
    }
    return writePackets(false);
}

// Appending encodes and writes before it returns, so there is no queue to wait for and the status
// alone decides.
bool Writer::videoReady() const {
    return status() == WriterStatus::writing;
}

bool Writer::audioReady() const {
    return status() == WriterStatus::writing;
}

// Call it after finishVideo and finishAudio, since the trailer's index covers only packets already
// written.
bool Writer::finish() {
    State& s = *state_;
    if (status() != WriterStatus::writing) return false;
    int code = 0;
    {
        std::lock_guard lock(mutex_);
        code = av_write_trailer(s.container.get());
        // Closed here rather than left to the deleter, so that an error while flushing the last
        // bytes is reported.
        if (code >= 0) code = avio_closep(&s.container->pb);
    }
    if (code < 0) {
        fail(std::make_exception_ptr(libraryError(code)));
        return false;
    }
    WriterStatus expected = WriterStatus::writing;
    // An exchange instead of a plain store: if `cancel` came while the trailer was being written,
    // the status stays cancelled and the result is false.
    return status_.compare_exchange_strong(expected, WriterStatus::completed);
}

}  // namespace lumo::media
