/*
 * Lets JUCE read MPEG-4 and CAF audio through FFmpeg libraries that are loaded at run time. The
 * format object obtains one shared table of function pointers, then builds a reader around the
 * caller's stream and hands it out only if opening succeeds. FFmpeg pulls bytes from that stream
 * through the callbacks; packets are decoded, converted to planar float and appended to a
 * per-channel window that moves forward through the file. Reads are served from this window, so
 * sequential reading is cheap, while a read that starts before it restarts decoding at the
 * beginning.
 */
#include "platform/FFmpegAudioFormat.h"

// FFmpeg's headers declare plain C functions without their own C++ guards, so the linkage has to
// be given here.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace rmx::platform
{

namespace
{

constexpr int ioBufferSize = 32768;

// The major version is expanded before it becomes text, so avcodec with a major of 60 gives
// "libavcodec.so.60".
#define RMX_FFMPEG_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY (major)

/** FFmpeg's libraries, opened at the first M4A or CAF read rather than linked: they
    and what they pull in are over a hundred shared libraries, whose loading would
    delay every start of the program and every host's first load of the plug-in,
    though most sessions never read such a file. The versions are those of the
    headers compiled against. Opened once per process and never closed. */
struct Libraries
{
// The single list of functions used. It is expanded twice, once to declare the pointers and once
// to look them up, so a new FFmpeg call in the reader needs its name added here only.
#define RMX_FFMPEG_FUNCTIONS(X)                                                                       \
    X (av_log_set_level) X (av_malloc) X (av_free) X (av_freep) X (av_dict_set) X (av_dict_free)        \
    X (av_rescale_q) X (av_rescale) X (av_frame_alloc) X (av_frame_free) X (av_frame_unref)             \
    X (av_channel_layout_default) X (av_channel_layout_copy) X (av_channel_layout_uninit)               \
    X (swr_alloc_set_opts2) X (swr_init) X (swr_convert) X (swr_free)                                   \
    X (avcodec_find_decoder) X (avcodec_alloc_context3) X (avcodec_free_context)                        \
    X (avcodec_parameters_to_context) X (avcodec_open2) X (avcodec_flush_buffers)                       \
    X (avcodec_receive_frame) X (avcodec_send_packet) X (av_packet_alloc) X (av_packet_free)            \
    X (av_packet_unref)                                                                                 \
    X (avio_alloc_context) X (avio_context_free) X (avformat_alloc_context) X (avformat_open_input)      \
    X (avformat_close_input) X (avformat_find_stream_info) X (av_find_best_stream) X (av_seek_frame)    \
    X (av_read_frame)

// Each pointer takes its type from the header's declaration and the same name as the function, so
// ff.av_free (p) reads like the direct call. The leading "::" is needed because the member hides
// the global name.
#define RMX_FFMPEG_POINTER(name) decltype (&::name) name = nullptr;
    RMX_FFMPEG_FUNCTIONS (RMX_FFMPEG_POINTER)
#undef RMX_FFMPEG_POINTER

    /** The libraries with every function found, or nullptr when they cannot be
        opened. Any thread; the first call opens them. */
    static const Libraries* get()
    {
        // A function-local static is initialised once even when several threads arrive together. A
        // failed attempt is remembered too: later calls get the same nullptr without trying again.
        static const Libraries* const loaded = open();
        return loaded;
    }

private:
    static const Libraries* open()
    {
        // Each library after the ones it depends on, so that all resolve to one copy.
        void* handles[] = { ::dlopen (RMX_FFMPEG_SONAME (avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
                            ::dlopen (RMX_FFMPEG_SONAME (swresample, LIBSWRESAMPLE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
                            ::dlopen (RMX_FFMPEG_SONAME (avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
                            ::dlopen (RMX_FFMPEG_SONAME (avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL) };
        for (auto* handle : handles)
            if (handle == nullptr)
                return nullptr;

        static Libraries libraries;
        auto find = [&handles] (const char* name) -> void*
        {
            // The first library that yields the name wins; the caller need not know which of the
            // four defines it.
            for (auto* handle : handles)
                if (auto* symbol = ::dlsym (handle, name))
                    return symbol;
            return nullptr;
        };
        bool complete = true;
// One missing function marks the whole table incomplete, so the reader can call any pointer
// without testing it.
#define RMX_FFMPEG_FIND(name)                                                       \
        libraries.name = reinterpret_cast<decltype (&::name)> (find (#name));      \
        complete = complete && libraries.name != nullptr;
        RMX_FFMPEG_FUNCTIONS (RMX_FFMPEG_FIND)
#undef RMX_FFMPEG_FIND
        if (! complete)
            return nullptr;

        // A damaged file is reported through the load's own error; the libraries'
        // console chatter would only flood the host's output.
        libraries.av_log_set_level (AV_LOG_FATAL);
        return &libraries;
    }
#undef RMX_FFMPEG_FUNCTIONS
};

#undef RMX_FFMPEG_SONAME

// FFmpeg expects an explicit end-of-file code instead of a count of zero, so zero and negative
// results from the stream are both turned into AVERROR_EOF.
int readCallback (void* opaque, uint8_t* buffer, int size)
{
    auto* in = static_cast<juce::InputStream*> (opaque);
    const int n = in->read (buffer, size);
    return n > 0 ? n : AVERROR_EOF;
}

int64_t seekCallback (void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (opaque);
    // The force flag may be combined with the other values and would defeat the comparisons below.
    whence &= ~AVSEEK_FORCE;

    // Not a seek: FFmpeg asks for the size of the stream and the position must stay where it is.
    if (whence == AVSEEK_SIZE)
        return in->getTotalLength();

    // Stays negative for an unknown whence, which the check below then refuses. For a stream of
    // 1000 bytes, SEEK_END with an offset of -8 gives 992.
    juce::int64 target = -1;
    if (whence == SEEK_SET)       target = offset;
    else if (whence == SEEK_CUR)  target = in->getPosition() + offset;
    else if (whence == SEEK_END)  target = in->getTotalLength() + offset;

    if (target < 0 || ! in->setPosition (target))
        return -1;

    return in->getPosition();
}

// Demuxers may ask to open further resources (external references, playlists);
// a sample is one file, so every such request is refused.
int refuseOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR (EPERM);
}

// Decodes one audio stream. Usable only after open() has returned true; the base class owns the
// input stream and deletes it after this class's destructor has released the FFmpeg objects that
// refer to it.
class FFmpegReader : public juce::AudioFormatReader
{
public:
    FFmpegReader (const Libraries& libraries, juce::InputStream* in, const juce::String& formatName)
        : juce::AudioFormatReader (in, formatName), ff (libraries)
    {
    }

    // Also runs after an open() that stopped halfway, so each member may still be null; FFmpeg's
    // free functions used here accept a pointer to null.
    ~FFmpegReader() override
    {
        ff.swr_free (&resampler);
        ff.av_frame_free (&frame);
        ff.av_packet_free (&packet);
        ff.avcodec_free_context (&codec);
        ff.avformat_close_input (&format);

        // Goes after the format context, which uses io. The buffer is freed through io->buffer
        // because FFmpeg may have replaced the one allocated in open().
        if (io != nullptr)
        {
            ff.av_freep (&io->buffer);
            ff.avio_context_free (&io);
        }
    }

    // Builds the chain from stream to decoder and fills in the base class's properties. On false,
    // whatever was created so far is left to the destructor.
    bool open()
    {
        auto* ioBuffer = static_cast<uint8_t*> (ff.av_malloc (ioBufferSize));
        if (ioBuffer == nullptr)
            return false;

        // The zero and the null callback make the context read-only. Once this succeeds the buffer
        // belongs to io; until then it must be freed here.
        io = ff.avio_alloc_context (ioBuffer, ioBufferSize, 0, input, readCallback, nullptr, seekCallback);
        if (io == nullptr)
        {
            ff.av_free (ioBuffer);
            return false;
        }

        format = ff.avformat_alloc_context();
        if (format == nullptr)
            return false;

        format->pb = io;
        // Marks pb as the caller's, so closing the format context leaves io for the destructor to
        // free.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = refuseOpen;

        // Limits probing to the MOV/MP4 family and CAF, whatever the content looks like.
        // avformat_open_input takes out the options it uses, and the rest must be freed whether or
        // not it succeeds.
        AVDictionary* options = nullptr;
        ff.av_dict_set (&options, "format_whitelist", "mov,caf", 0);
        ff.av_dict_set (&options, "protocol_whitelist", "none", 0);
        const int openResult = ff.avformat_open_input (&format, nullptr, nullptr, &options);
        ff.av_dict_free (&options);

        if (openResult < 0)
        {
            format = nullptr; // freed by avformat_open_input on failure
            return false;
        }

        if (ff.avformat_find_stream_info (format, nullptr) < 0)
            return false;

        streamIndex = ff.av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (streamIndex < 0)
            return false;

        auto* stream = format->streams[streamIndex];
        const auto* decoder = ff.avcodec_find_decoder (stream->codecpar->codec_id);
        if (decoder == nullptr)
            return false;

        codec = ff.avcodec_alloc_context3 (decoder);
        if (codec == nullptr || ff.avcodec_parameters_to_context (codec, stream->codecpar) < 0)
            return false;

        // Packet timestamps count in the stream's time base, which the decoder cannot learn from
        // the codec parameters.
        codec->pkt_timebase = stream->time_base;
        codec->thread_count = 1;

        if (ff.avcodec_open2 (codec, decoder, nullptr) < 0)
            return false;

        packet = ff.av_packet_alloc();
        frame = ff.av_frame_alloc();
        if (packet == nullptr || frame == nullptr)
            return false;

        sampleRate = (double) codec->sample_rate;
        numChannels = (unsigned int) juce::jmax (0, codec->ch_layout.nb_channels);
        // Tells JUCE that the int buffers passed to readSamples really hold 32-bit floats, as the
        // cast there relies on.
        bitsPerSample = 32;
        usesFloatingPointData = true;

        if (codec->sample_rate > 0)
        {
            // The stream's own duration is preferred, the container's is the fallback. A duration
            // of 2000 in units of 1/1000 s at 44100 Hz gives 88200 samples; the container counts
            // in units of AV_TIME_BASE, so 2000000 gives the same. With neither known the length
            // is left as it was.
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                lengthInSamples = ff.av_rescale_q (stream->duration, stream->time_base,
                                                AVRational { 1, codec->sample_rate });
            else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                lengthInSamples = ff.av_rescale (format->duration, codec->sample_rate, AV_TIME_BASE);
        }

        decoded.resize (numChannels);
        return numChannels > 0;
    }

    // Example with frames of 1024 samples: a first read of 500 samples from 1000 has end = 1500,
    // so two frames are decoded (2048 samples), 1000 to 1499 are copied and the first 1500
    // dropped. bufferStart is then 1500 with 548 samples left for the next read.
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples <= 0)
            return true;

        // Samples before the window are gone and can only be decoded again from the start. A jump
        // forward needs no seek: the loop below decodes everything in between.
        if (startSampleInFile < bufferStart && ! rewind())
            return false;

        const auto end = startSampleInFile + numSamples;

        while (bufferStart + bufferedFrames() < end && ! endOfStream)
            if (! decodeMore())
                return false;

        for (int c = 0; c < numDestChannels; ++c)
        {
            auto* dest = reinterpret_cast<float*> (destChannels[c]);
            if (dest == nullptr)
                continue;

            dest += startOffsetInDestBuffer;

            // The caller may ask for more channels than the file has; the extra ones are silent.
            if (c >= (int) numChannels)
            {
                std::fill (dest, dest + numSamples, 0.0f);
                continue;
            }

            const auto& src = decoded[(size_t) c];
            for (int i = 0; i < numSamples; ++i)
            {
                const auto index = startSampleInFile + i - bufferStart;
                // Positions outside the decoded window, such as those past the end of the stream,
                // become silence instead of an error.
                dest[i] = (index >= 0 && index < (juce::int64) src.size()) ? src[(size_t) index] : 0.0f;
            }
        }

        // Keep only what a following sequential read may still need.
        const auto consumed = juce::jlimit ((juce::int64) 0, (juce::int64) bufferedFrames(), end - bufferStart);
        // The count is capped at what is buffered, because end may lie past the last sample: with
        // 1200 samples buffered from 0 and end at 1500, 1200 are dropped and bufferStart becomes
        // 1200.
        if (consumed > 0)
        {
            for (auto& ch : decoded)
                ch.erase (ch.begin(), ch.begin() + (std::ptrdiff_t) consumed);
            bufferStart += consumed;
        }

        return true;
    }

private:
    // Channel 0 speaks for all, since the channels are resized, trimmed and cleared together.
    int bufferedFrames() const { return decoded.empty() ? 0 : (int) decoded[0].size(); }

    // Restarts at the beginning and counts the next decoded sample as sample 0. When the seek
    // fails the window and flags are left as they were.
    bool rewind()
    {
        if (ff.av_seek_frame (format, streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0)
            return false;

        // Discards frames held from the old position; a decoder that has been drained also accepts
        // no packets until it is flushed.
        ff.avcodec_flush_buffers (codec);
        for (auto& ch : decoded)
            ch.clear();
        bufferStart = 0;
        endOfStream = false;
        flushing = false;
        return true;
    }

    // Decodes at least one more frame, or sets endOfStream. False on a read or decode error.
    bool decodeMore()
    {
        // Takes a finished frame first and feeds another packet only when the decoder asks for
        // input with EAGAIN, since one packet may yield several frames or none.
        for (;;)
        {
            const int received = ff.avcodec_receive_frame (codec, frame);
            if (received == 0)
            {
                const bool ok = appendFrame();
                ff.av_frame_unref (frame);
                return ok;
            }

            if (received == AVERROR_EOF)
            {
                endOfStream = true;
                return true;
            }

            if (received != AVERROR (EAGAIN))
                return false;

            // No input is left to give, so a decoder still asking for some would keep this loop
            // running for ever.
            if (flushing)
            {
                endOfStream = true;
                return true;
            }

            const int readResult = ff.av_read_frame (format, packet);
            if (readResult == AVERROR_EOF)
            {
                // The null packet starts draining: the following rounds collect the frames the
                // decoder still holds, until it reports the end.
                flushing = true;
                if (ff.avcodec_send_packet (codec, nullptr) < 0)
                {
                    endOfStream = true;
                    return true;
                }
                continue;
            }

            if (readResult < 0)
                return false;

            // Packets of other streams, such as cover art, are skipped; sent stays 0 for them.
            int sent = 0;
            if (packet->stream_index == streamIndex)
                sent = ff.avcodec_send_packet (codec, packet);

            ff.av_packet_unref (packet);

            if (sent < 0 && sent != AVERROR (EAGAIN))
                return false;
        }
    }

    // Converts the current frame to float and adds it to the end of each channel. An empty frame
    // counts as success, and the loop in readSamples simply asks again.
    bool appendFrame()
    {
        if (frame->nb_samples <= 0)
            return true;

        // Made at the first frame because only a decoded frame tells its actual sample format.
        if (resampler == nullptr && ! createResampler())
            return false;

        // A damaged stream may switch its layout midway; the converter was set
        // up for the first frame, so anything else is refused, not misread.
        const int rate = frame->sample_rate > 0 ? frame->sample_rate : codec->sample_rate;
        if (frame->ch_layout.nb_channels != (int) numChannels || frame->format != resamplerFormat || rate != resamplerRate)
            return false;

        const int frames = frame->nb_samples;
        std::vector<uint8_t*> outPointers (numChannels);
        const auto oldSize = (size_t) bufferedFrames();

        for (unsigned int c = 0; c < numChannels; ++c)
        {
            // The pointer is taken after the resize, which may move the channel's storage.
            decoded[c].resize (oldSize + (size_t) frames);
            outPointers[c] = reinterpret_cast<uint8_t*> (decoded[c].data() + oldSize);
        }

        // Input and output rates are equal, so there is room for the whole result. extended_data
        // is used because it covers any number of channels, while data has a fixed number of
        // slots.
        const int converted = ff.swr_convert (resampler, outPointers.data(), frames,
                                           const_cast<const uint8_t**> (frame->extended_data), frames);
        if (converted < 0)
            return false;

        // Cuts off the tail the converter did not fill, so bufferedFrames() counts real samples
        // only.
        for (auto& ch : decoded)
            ch.resize (oldSize + (size_t) converted);

        return true;
    }

    // Layout and rate are the same on both sides, so only the sample format changes: a 16-bit
    // value of 16384 becomes 0.5f in its channel's own plane. A frame without a stated layout gets
    // the default one for numChannels.
    bool createResampler()
    {
        AVChannelLayout layout {};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            ff.av_channel_layout_default (&layout, (int) numChannels);
        else if (ff.av_channel_layout_copy (&layout, &frame->ch_layout) < 0)
            return false;

        // The converter writes one plane per channel of this layout, and appendFrame supplies
        // exactly numChannels pointers.
        if (layout.nb_channels != (int) numChannels)
        {
            ff.av_channel_layout_uninit (&layout);
            return false;
        }

        const int rate = frame->sample_rate > 0 ? frame->sample_rate : codec->sample_rate;
        // Remembered so that appendFrame can compare each later frame with what the converter was
        // set up for.
        resamplerFormat = frame->format;
        resamplerRate = rate;
        const int result = ff.swr_alloc_set_opts2 (&resampler,
                                                &layout, AV_SAMPLE_FMT_FLTP, rate,
                                                &layout, (AVSampleFormat) frame->format, rate,
                                                0, nullptr);
        ff.av_channel_layout_uninit (&layout);

        return result >= 0 && resampler != nullptr && ff.swr_init (resampler) >= 0;
    }

    const Libraries& ff;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    // Format and rate of the first decoded frame; the starting values are no real format or rate.
    int resamplerFormat = -1, resamplerRate = 0;
    int streamIndex = -1;

    std::vector<std::vector<float>> decoded; // frames from bufferStart on, per channel
    // Position in the file of the first sample in decoded; moves forward as reads consume samples
    // and returns to 0 on rewind.
    juce::int64 bufferStart = 0;
    // Nothing more can be decoded until a rewind; samples already in the window remain readable.
    bool endOfStream = false;
    // The file has no more packets, though the decoder may still give out frames.
    bool flushing = false;
};

} // namespace

FFmpegAudioFormat::FFmpegAudioFormat()
    : juce::AudioFormat ("M4A/CAF file", juce::StringArray (".m4a", ".caf"))
{
}

FFmpegAudioFormat::~FFmpegAudioFormat() = default;

// Such lists offer choices for writing, and this format creates no writer.
juce::Array<int> FFmpegAudioFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> FFmpegAudioFormat::getPossibleBitDepths()   { return {}; }
bool FFmpegAudioFormat::canDoStereo()                        { return true; }
bool FFmpegAudioFormat::canDoMono()                          { return true; }
bool FFmpegAudioFormat::isCompressed()                       { return true; }

// On success the returned reader owns the stream. On failure the stream is deleted only when
// deleteStreamIfOpeningFails is set, including when the libraries cannot be loaded.
juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    const auto* libraries = Libraries::get();
    if (sourceStream == nullptr || libraries == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    auto reader = std::make_unique<FFmpegReader> (*libraries, sourceStream, getFormatName());
    if (reader->open())
        return reader.release();

    // The reader is destroyed on return and its base class would delete the stream, so the pointer
    // is cleared first.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps its stream

    return nullptr;
}

// Read-only format: null means no writer was made, and the output stream stays with the caller.
juce::AudioFormatWriter* FFmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace rmx::platform
