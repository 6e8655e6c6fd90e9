#include "media/demux.h"

#include <cerrno>
#include <cstdio>

namespace lumo::media {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr const char* kMovieDemuxers = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char* kAudioDemuxers = "mp3,aac,mov,mp4,m4a,3gp,3g2,mj2,wav,flac,ogg";
// The decoders a sound file may reach (an MP3 with a cover picture keeps its picture unread).
constexpr const char* kAudioDecoders =
    "mp3float,mp3,aac,aac_fixed,alac,flac,vorbis,libvorbis,opus,libopus,pcm_s16le,pcm_s16be,"
    "pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,pcm_u8,pcm_alaw,pcm_mulaw";

// FFmpeg asks this to open any further file or URL (playlists, references); nothing is allowed.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

struct Demuxer::Io {
    explicit Io(const std::string& path) : file(path) {}
    ~Io() {
        if (context) {
            av_freep(&context->buffer);
            avio_context_free(&context);
        }
    }

    static int read(void* opaque, uint8_t* buffer, int bytes) {
        auto* io = static_cast<Io*>(opaque);
        int64_t n = io->file.readAt(buffer, bytes, io->position);
        if (n < 0) return AVERROR(static_cast<int>(-n));
        if (n == 0) return AVERROR_EOF;
        io->position += n;
        return static_cast<int>(n);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* io = static_cast<Io*>(opaque);
        whence &= ~AVSEEK_FORCE;
        int64_t target = 0;
        switch (whence) {
            case AVSEEK_SIZE:
                return io->file.size();
            case SEEK_SET:
                target = offset;
                break;
            case SEEK_CUR:
                target = io->position + offset;
                break;
            case SEEK_END:
                target = io->file.size() + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (target < 0) return AVERROR(EINVAL);
        io->position = target;
        return target;
    }

    File file;
    int64_t position = 0;
    AVIOContext* context = nullptr;
};

Demuxer::Demuxer(const std::string& path, Container container)
    : io_(std::make_unique<Io>(path)) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) throw std::bad_alloc();
    io_->context =
        avio_alloc_context(buffer, kIoBufferBytes, 0, io_.get(), &Io::read, nullptr, &Io::seek);
    if (!io_->context) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    format_ = avformat_alloc_context();
    if (!format_) throw std::bad_alloc();
    format_->pb = io_->context;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->io_open = refuseOpen;
    const bool audio = container == Container::Audio;
    format_->format_whitelist = av_strdup(audio ? kAudioDemuxers : kMovieDemuxers);
    if (audio) format_->codec_whitelist = av_strdup(kAudioDecoders);
    format_->protocol_whitelist = av_strdup("file");

    AVDictionary* options = nullptr;
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    const AVInputFormat* mov = audio ? nullptr : av_find_input_format("mov");
    // The name given here is never opened (the I/O context is ours); it only labels messages.
    int code = avformat_open_input(&format_, "", mov, &options);
    av_dict_free(&options);
    if (code < 0) {
        // avformat_open_input has freed the context already.
        format_ = nullptr;
        throw LibraryError(avErrorText(code));
    }
}

Demuxer::~Demuxer() {
    if (format_) avformat_close_input(&format_);
}

int Demuxer::findStreamInfo() {
    return avformat_find_stream_info(format_, nullptr);
}

int Demuxer::videoStream() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* st = format_->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int Demuxer::audioStream() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string Demuxer::timecode() const {
    auto tag = [](AVDictionary* metadata) -> std::string {
        const AVDictionaryEntry* entry = av_dict_get(metadata, "timecode", nullptr, 0);
        return entry && entry->value ? entry->value : "";
    };
    const int video = videoStream();
    if (video >= 0) {
        if (std::string text = tag(format_->streams[video]->metadata); !text.empty()) return text;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_DATA) continue;
        if (std::string text = tag(format_->streams[i]->metadata); !text.empty()) return text;
    }
    return tag(format_->metadata);
}

}  // namespace lumo::media
