/*
 * Implements a paint device whose engine turns each drawing call into a PaintRecorder::Op,
 * appended to the device's public ops list. Each Op is stamped with the painter's combined
 * transform and clip at that moment. The device owns the engine and returns it from paintEngine,
 * so a QPainter opened on the device sends its text, pixmaps, lines and rectangles to
 * RecordingEngine. ofKind then filters the recorded list. metric reports a page sized from its
 * inches and the resolution, so fonts and layouts measure as they would on a printer of that
 * resolution.
 */
#include "tests/ui/paintrecorder.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>

#include <climits>

namespace {

// Claims every feature, so that the painter hands over text, pictures and transforms as they are
// instead of flattening them into paths.
class RecordingEngine : public QPaintEngine
{
public:
    // The engine keeps a plain pointer back to its recorder. The recorder owns the engine through
    // a unique_ptr, so the engine never outlives it.
    explicit RecordingEngine(PaintRecorder *recorder)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_recorder(recorder)
    {
    }

    // Nothing is opened, closed or tracked here, because each draw call reads the transform and
    // clip from the painter itself instead of collecting them through updateState.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF &p, const QTextItem &textItem) override
    {
        PaintRecorder::Op op = current(PaintRecorder::Op::Text);
        op.text = textItem.text();
        op.font = textItem.font();
        // The point is in the painter's own coordinates; the transform recorded alongside it maps
        // it to the page.
        op.point = p;
        m_recorder->ops << op;
    }

    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &) override
    {
        PaintRecorder::Op op = current(PaintRecorder::Op::Pixmap);
        op.rect = r;
        op.pixmapSize = pm.size();
        m_recorder->ops << op;
    }

    void drawLines(const QLineF *lines, int lineCount) override
    {
        // Each line of a batch becomes its own Op with the same transform and clip, so a call with
        // three lines adds three entries.
        for (int i = 0; i < lineCount; ++i) {
            PaintRecorder::Op op = current(PaintRecorder::Op::Line);
            op.line = lines[i];
            m_recorder->ops << op;
        }
    }

    void drawRects(const QRectF *rects, int rectCount) override
    {
        for (int i = 0; i < rectCount; ++i) {
            PaintRecorder::Op op = current(PaintRecorder::Op::Rect);
            op.rect = rects[i];
            m_recorder->ops << op;
        }
    }

private:
    // The clip is read only when clipping is on; otherwise it stays an empty QRectF, so readers
    // must check clipped first.
    PaintRecorder::Op current(PaintRecorder::Op::Kind kind) const
    {
        PaintRecorder::Op op;
        op.kind = kind;
        op.transform = painter()->combinedTransform();
        op.clipped = painter()->hasClipping();
        if (op.clipped)
            op.clip = painter()->clipBoundingRect();
        return op;
    }

    PaintRecorder *m_recorder;
};

} // namespace

PaintRecorder::PaintRecorder(int resolution, const QSizeF &pageInches)
    : m_resolution(resolution)
    , m_pageInches(pageInches)
    , m_engine(std::make_unique<RecordingEngine>(this))
{
}

PaintRecorder::~PaintRecorder() = default;

QPaintEngine *PaintRecorder::paintEngine() const
{
    return m_engine.get();
}

QList<PaintRecorder::Op> PaintRecorder::ofKind(Op::Kind kind) const
{
    QList<Op> found;
    for (const Op &op : ops) {
        if (op.kind == kind)
            found << op;
    }
    return found;
}

// For example, a resolution of 300 with the default 8.5 by 11 inch page gives 2550 by 3300 pixels.
// At 25.4 mm per inch, the same page is 216 by 279 mm (215.9 and 279.4 rounded).
int PaintRecorder::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return qRound(m_pageInches.width() * m_resolution);
    case PdmHeight:
        return qRound(m_pageInches.height() * m_resolution);
    case PdmWidthMM:
        return qRound(m_pageInches.width() * 25.4);
    case PdmHeightMM:
        return qRound(m_pageInches.height() * 25.4);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_resolution;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    // Any metric not listed here falls back to QPaintDevice's own answer.
    default:
        return QPaintDevice::metric(metric);
    }
}
