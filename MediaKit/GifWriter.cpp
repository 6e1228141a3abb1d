// Animated GIF writing (see GifWriter.h). The file is written here block by
// block; FFmpeg's GIF encoder gives each picture a palette of its own or
// compares palette indices, where a screen recording wants colours that
// stay and pixels left out wherever the screen did not change.
#include "MediaKit/GifWriter.h"

#include "AvSupport.h"
#include "GifPalette.h"
#include "MediaKit/PictureScaler.h"

#include <QFile>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace orlentis::media {

using namespace av;

namespace gif {

// What the writer puts in a GIF's data: LZW codes of `minCodeSize` + 1 bits
// and up, least significant bit first, in sub-blocks of up to 255 bytes.
class LzwEncoder {
public:
    void encode(const uint8_t* pixels, size_t count, int minCodeSize, std::vector<uint8_t>& out)
    {
        m_out = &out;
        m_block.clear();
        m_bits = 0;
        m_bitCount = 0;
        const uint32_t clear = 1u << minCodeSize;
        out.push_back(uint8_t(minCodeSize));
        reset(minCodeSize);
        put(clear);
        int32_t current = -1;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t next = pixels[i];
            if (current < 0) {
                current = next;
                continue;
            }
            const uint32_t key = uint32_t(current) << 8 | next;
            uint32_t slot = hash(key);
            while (m_stamps[slot] == m_stamp && m_keys[slot] != key)
                slot = (slot + 1) & (tableSize - 1);
            if (m_stamps[slot] == m_stamp) {
                current = m_codes[slot];
                continue;
            }
            put(uint32_t(current));
            // The code a decoder gives this string once it has read the next.
            ++m_lastCode;
            m_stamps[slot] = m_stamp;
            m_keys[slot] = key;
            m_codes[slot] = uint16_t(m_lastCode);
            if (m_lastCode >= (1u << m_codeSize))
                ++m_codeSize;
            if (m_lastCode == 4095) {
                put(clear);
                reset(minCodeSize);
            }
            current = next;
        }
        if (current >= 0)
            put(uint32_t(current));
        // A fresh table before the end, so that the end's code has the size
        // every decoder expects there.
        put(clear);
        reset(minCodeSize);
        put(clear + 1);
        if (m_bitCount > 0)
            byte(uint8_t(m_bits));
        flushBlock();
        out.push_back(0);
    }

private:
    static constexpr uint32_t tableSize = 1 << 14; // above 4096 codes, for short probes

    static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> (32 - 14); }

    void reset(int minCodeSize)
    {
        m_codeSize = minCodeSize + 1;
        m_lastCode = (1u << minCodeSize) + 1; // the end's code
        if (++m_stamp == 0) {
            std::fill(m_stamps.begin(), m_stamps.end(), 0);
            m_stamp = 1;
        }
    }

    void put(uint32_t code)
    {
        m_bits |= code << m_bitCount;
        m_bitCount += m_codeSize;
        while (m_bitCount >= 8) {
            byte(uint8_t(m_bits));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }

    void byte(uint8_t value)
    {
        m_block.push_back(value);
        if (m_block.size() == 255)
            flushBlock();
    }

    void flushBlock()
    {
        if (m_block.empty())
            return;
        m_out->push_back(uint8_t(m_block.size()));
        m_out->insert(m_out->end(), m_block.begin(), m_block.end());
        m_block.clear();
    }

    std::vector<uint32_t> m_stamps = std::vector<uint32_t>(tableSize, 0);
    std::vector<uint32_t> m_keys = std::vector<uint32_t>(tableSize, 0);
    std::vector<uint16_t> m_codes = std::vector<uint16_t>(tableSize, 0);
    uint32_t m_stamp = 0;
    uint32_t m_lastCode = 0;
    int m_codeSize = 0;
    uint32_t m_bits = 0;
    int m_bitCount = 0;
    std::vector<uint8_t> m_block;
    std::vector<uint8_t>* m_out = nullptr;
};

} // namespace gif

namespace {

constexpr uint16_t unchanged = 0xFFFF;

void putShort(std::vector<uint8_t>& out, int value)
{
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t((value >> 8) & 0xFF));
}

// When colours are added or chosen anew (see GifWriter::Impl::add()): all
// its numbers.
constexpr struct {
    // The colours chosen for a picture draw each of its pixels within this
    // (a mean squared distance: about one level a channel) …
    double closeEnough = 3;
    // … and while the palette has room, a pixel of a later picture drawn
    // further than this from its colour (squared, summed over red, green and
    // blue: about one level a channel) gets colours added for it at once; …
    int addDistance = 3;
    // … without room, a pixel drawn further than this (about four levels) is
    // drawn badly, and the colours are chosen anew for the picture once this
    // share of the picture's pixels was drawn badly since they were chosen …
    int badDistance = 3 * 4 * 4;
    double badShare = 0.005;
    // … and they were chosen at least this long before (in seconds of the
    // animation), so that a screen of more colours than a GIF has (a film
    // playing) does not have them chosen again and again; …
    double paletteSeconds = 1;
    // … or at once when this share of one picture is drawn badly: the
    // screen turned to other colours.
    double suddenShare = 0.05;
} policy;

} // namespace

struct GifWriter::Impl {
    QString path;
    int width = 0;
    int height = 0;
    double frameRate = 10;
    int fixedDelay = 0; // hundredths; 0: from the frame rate

    AVIOContext* io = nullptr;
    PictureScaler scaler;
    int count = 0;
    bool finished = false;

    // The colours pictures are drawn with, and when they were chosen.
    GifPalette palette;
    int paletteFrom = 0; // the picture they were chosen for
    int64_t badSincePalette = 0; // pixels drawn badly since
    int paletteChanges = 0;

    // What the last picture was (its pixels as given) and what a viewer
    // sees now (the colour each pixel was last drawn with).
    std::vector<uint32_t> previous;
    std::vector<uint32_t> shown;
    // The palette index each pixel of the next picture is drawn with, or
    // `unchanged`; all `unchanged` between pictures.
    std::vector<uint16_t> drawn;
    gif::LzwEncoder lzw;
    std::vector<uint8_t> bytes; // of the picture being written
    std::vector<uint8_t> local; // its pixels as indices into its own colour table
    std::vector<uint32_t> current; // the picture given, packed

    ~Impl()
    {
        if (io)
            avio_closep(&io);
    }

    void open()
    {
        quietLogging();
        const QByteArray url = "file:" + QFile::encodeName(path);
        AVDictionary* options = localOnly();
        const int status = avio_open2(&io, url.constData(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        check(status);
        std::vector<uint8_t> header {'G', 'I', 'F', '8', '9', 'a'};
        putShort(header, width);
        putShort(header, height);
        // No global colours: each picture brings the few it draws with.
        header.insert(header.end(), {0x70, 0, 0});
        // Played again from the start, for ever.
        header.insert(header.end(), {0x21, 0xFF, 11});
        header.insert(header.end(), {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'});
        header.insert(header.end(), {3, 1, 0, 0, 0});
        write(header);
        const size_t pixels = size_t(width) * size_t(height);
        previous.assign(pixels, 0);
        shown.assign(pixels, 0);
        drawn.assign(pixels, unchanged);
    }

    void write(const std::vector<uint8_t>& data)
    {
        avio_write(io, data.data(), int(data.size()));
        check(io->error);
    }

    // The hundredths picture `index` starts at.
    int64_t startOf(int64_t index) const
    {
        return fixedDelay > 0 ? index * fixedDelay : std::llround(index * 100 / frameRate);
    }

    // What marking a picture found.
    struct Tally {
        std::vector<uint32_t> off; // colours drawn further than policy.addDistance from them
        int64_t bad = 0; // pixels drawn further than policy.badDistance
    };

    // Marks in `drawn` the pixels of `picture` to draw: those that changed
    // since the last picture, and with `all` also those shown far from their
    // colour, where their nearest colour differs from what is shown. Returns
    // the rectangle they lie in (empty: none).
    QRect mark(const uint32_t* picture, bool all, Tally& tally)
    {
        tally = {};
        int left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y) {
            const size_t row = size_t(y) * size_t(width);
            const uint32_t* now = picture + row;
            const uint32_t* before = previous.data() + row;
            if (!all && count > 0 && std::memcmp(now, before, size_t(width) * 4) == 0)
                continue;
            for (int x = 0; x < width; ++x) {
                const uint32_t colour = GifPalette::colourOf(now[x]);
                const bool changed = count == 0 || colour != GifPalette::colourOf(before[x]);
                if (!changed && !(all && GifPalette::distance(colour, shown[row + size_t(x)]) > policy.badDistance))
                    continue;
                const uint8_t index = palette.nearest(colour);
                const int distance = GifPalette::distance(colour, palette.colour(index));
                if (distance > policy.addDistance)
                    tally.off.push_back(colour);
                if (distance > policy.badDistance)
                    ++tally.bad;
                if (palette.colour(index) == shown[row + size_t(x)] && count > 0)
                    continue;
                drawn[row + size_t(x)] = index;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    }

    void clear(const QRect& area)
    {
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::fill_n(drawn.begin() + long(size_t(y) * size_t(width) + size_t(area.left())), area.width(), unchanged);
    }

    void add(const uint32_t* picture)
    {
        const int64_t area = int64_t(width) * height;
        if (count == 0)
            palette = GifPalette::forPicture(picture, width, height, width, policy.closeEnough);
        Tally tally;
        QRect changed = mark(picture, false, tally);
        // New colours on the screen get colours of their own while there is
        // room; what is shown keeps its colours.
        if (!tally.off.empty() && palette.size() < GifPalette::maxColours) {
            clear(changed);
            palette.extend(tally.off, policy.closeEnough);
            changed = mark(picture, false, tally);
        }
        // Without room, colours are chosen anew once enough of what was drawn
        // since is drawn badly: a window of other colours came up.
        const bool settled = double(count - paletteFrom) >= policy.paletteSeconds * frameRate;
        const bool sudden = double(tally.bad) > policy.suddenShare * double(area);
        if (count > 0 && (settled || sudden) && double(badSincePalette + tally.bad) > policy.badShare * double(area)) {
            clear(changed);
            palette = GifPalette::forPicture(picture, width, height, width, policy.closeEnough);
            paletteFrom = count;
            badSincePalette = 0;
            ++paletteChanges;
            changed = mark(picture, true, tally);
        }
        badSincePalette += tally.bad;
        writePicture(changed);
        if (!changed.isEmpty())
            clear(changed);
        std::memcpy(previous.data(), picture, size_t(area) * 4);
        ++count;
    }

    // One picture: its delay, then what changed as a rectangle with its own
    // colour table, what did not change inside it transparent.
    void writePicture(const QRect& changed)
    {
        const QRect place = changed.isEmpty() ? QRect(0, 0, 1, 1) : changed;
        std::array<int, 256> slot;
        slot.fill(-1);
        std::vector<uint32_t> colours;
        local.resize(size_t(place.width()) * size_t(place.height()));
        bool transparent = changed.isEmpty();
        size_t at = 0;
        for (int y = place.top(); y <= place.bottom(); ++y) {
            const size_t row = size_t(y) * size_t(width);
            for (int x = place.left(); x <= place.right(); ++x, ++at) {
                const uint16_t index = changed.isEmpty() ? unchanged : drawn[row + size_t(x)];
                if (index == unchanged) {
                    transparent = true;
                    local[at] = 0xFF; // the transparent slot, set below
                    continue;
                }
                if (slot[index] < 0) {
                    slot[index] = int(colours.size());
                    colours.push_back(palette.colour(index));
                }
                local[at] = uint8_t(slot[index]);
                shown[row + size_t(x)] = palette.colour(index);
            }
        }
        const int transparentSlot = int(colours.size());
        if (transparent) {
            colours.push_back(0);
            for (uint8_t& index : local)
                if (index == 0xFF && transparentSlot != 0xFF)
                    index = uint8_t(transparentSlot);
        }
        int bits = 1;
        while ((size_t(1) << bits) < colours.size())
            ++bits;

        bytes.clear();
        const int delay = int(std::max<int64_t>(1, startOf(count + 1) - startOf(count)));
        bytes.insert(bytes.end(), {0x21, 0xF9, 4});
        // Left in place for the next picture to draw over.
        bytes.push_back(uint8_t(1 << 2 | (transparent ? 1 : 0)));
        putShort(bytes, delay);
        bytes.push_back(uint8_t(transparent ? transparentSlot : 0));
        bytes.push_back(0);
        bytes.push_back(0x2C);
        putShort(bytes, place.x());
        putShort(bytes, place.y());
        putShort(bytes, place.width());
        putShort(bytes, place.height());
        bytes.push_back(uint8_t(0x80 | (bits - 1)));
        for (size_t i = 0; i < (size_t(1) << bits); ++i) {
            const uint32_t colour = i < colours.size() ? colours[i] : 0;
            bytes.insert(bytes.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
        }
        lzw.encode(local.data(), local.size(), std::max(2, bits), bytes);
        write(bytes);
    }
};

GifWriter::GifWriter(QString path, int width, int height, double frameRate)
    : d(std::make_unique<Impl>())
{
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || frameRate <= 0)
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->path = std::move(path);
    d->width = width;
    d->height = height;
    d->frameRate = frameRate;
}

GifWriter::~GifWriter() = default;

void GifWriter::setFrameDelay(int hundredths)
{
    if (hundredths < 1 || d->io)
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->fixedDelay = hundredths;
}

int GifWriter::frameCount() const
{
    return d->count;
}

int GifWriter::paletteChanges() const
{
    return d->paletteChanges;
}

void GifWriter::append(const FrameView& frame)
{
    if (d->finished || frame.width <= 0 || frame.height <= 0 || !frame.planes[0])
        throw MediaError::fromCode(AVERROR(EINVAL));
    if (!d->io)
        d->open();
    Picture converted = d->scaler.scale(frame, d->width, d->height);
    if (converted.data.empty())
        throw MediaError::fromCode(AVERROR(EINVAL));
    // Rows of words, packed.
    std::vector<uint32_t>& packed = d->current;
    packed.resize(size_t(d->width) * size_t(d->height));
    for (int y = 0; y < d->height; ++y)
        std::memcpy(packed.data() + size_t(y) * size_t(d->width), converted.plane(0) + size_t(y) * size_t(converted.strides[0]),
            size_t(d->width) * 4);
    d->add(packed.data());
}

void GifWriter::finish()
{
    if (d->finished)
        return;
    if (!d->io)
        throw MediaError::fromCode(AVERROR(EINVAL)); // no picture was added
    d->finished = true;
    d->write({0x3B});
    avio_flush(d->io);
    check(d->io->error);
    check(avio_closep(&d->io));
}

} // namespace orlentis::media
