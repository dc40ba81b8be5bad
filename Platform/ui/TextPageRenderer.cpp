#include "TextPageRenderer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

#include "TextPager.h"

namespace platform {

namespace {

// Every line gets drawn: the layouts keep their shaped glyphs for it instead
// of shaping each line again.
void keepShapes(QTextDocument& text)
{
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
}

} // namespace

// Threads that lay parts of a text out beside the calling thread. A text laid
// out on a thread keeps using that thread's fonts, which go when the thread
// ends and which two threads must not use at once: the calling thread takes
// the text only once every part is done, and the threads stay, idle, until
// the text is gone.
class TextPageRenderer::LayoutThreads
{
public:
    // Runs work(0) … work(count - 1), each once, on up to `threads` new
    // threads and the calling thread; returns once every one has run.
    LayoutThreads(int count, int threads, const std::function<void(int)>& work)
    {
        auto drain = [this, count, &work] {
            for (int item = m_next++; item < count; item = m_next++) {
                work(item);
                std::lock_guard lock(m_mutex);
                if (++m_done == count)
                    m_changed.notify_all();
            }
        };
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back(QThread::create([this, drain] {
                drain();
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_released; });
            }));
            m_threads.back()->start();
        }
        drain();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this, count] { return m_done == count; });
    }

    ~LayoutThreads()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        for (const std::unique_ptr<QThread>& thread : m_threads)
            thread->wait();
    }

private:
    std::atomic<int> m_next {0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_done = 0;
    bool m_released = false;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

TextPageRenderer::TextPageRenderer() = default;

TextPageRenderer::~TextPageRenderer() = default;

int TextPageRenderer::numberOfPages()
{
    TextPager* pager = pagerFor(printableRect().size());
    return pager ? pager->pageCount() : 0;
}

void TextPageRenderer::drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect)
{
    if (TextPager* pager = pagerFor(printableRect.size()))
        pager->drawPage(index, painter, printableRect.topLeft() + QPointF(kMargin, kMargin));
}

void TextPageRenderer::textChanged()
{
    m_pager.reset();
    m_texts.clear();
    m_layoutThreads.reset();
    m_filled = false;
}

TextPager* TextPageRenderer::pagerFor(const QSizeF& printableSize)
{
    if (m_pager && m_laidOutSize == printableSize)
        return m_pager.get();
    m_pager.reset();
    if (printableSize.width() <= 2 * kMargin || printableSize.height() <= 2 * kMargin)
        return nullptr;
    const qreal width = printableSize.width() - 2 * kMargin;
    if (m_texts.empty()) {
        const QList<TextPart> parts = textParts();
        if (parts.size() > 1) {
            // Each part is filled and laid out on the thread that takes it,
            // then handed to this one.
            m_texts.resize(parts.size());
            QThread* thread = QThread::currentThread();
            const int count = int(parts.size());
            m_layoutThreads = std::make_unique<LayoutThreads>(
                count, qMin(count, QThread::idealThreadCount()) - 1, [&](int part) {
                    auto text = std::make_unique<QTextDocument>();
                    parts[part](*text);
                    keepShapes(*text);
                    TextPager::prepare(text.get(), width);
                    text->documentLayout()->documentSize(); // lays the whole part out
                    text->moveToThread(thread);
                    m_texts[part] = std::move(text);
                });
            // The parts' layouts brought their timers along: they are taken
            // over here and now (not when the event loop next runs), so that
            // they can be stopped here.
            for (const std::unique_ptr<QTextDocument>& text : m_texts) {
                QCoreApplication::sendPostedEvents(text.get(), QEvent::MetaCall);
                for (QObject* child : text->findChildren<QObject*>())
                    QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
            }
            m_filled = true;
        } else {
            m_texts.push_back(std::make_unique<QTextDocument>());
            // Filled before the page is set up: the whole text is then laid
            // out once, by the pager (set up first, each insertion lays out
            // again).
            m_filled = fillText(*m_texts.front());
            if (m_filled)
                keepShapes(*m_texts.front());
        }
    }
    if (!m_filled)
        return nullptr;
    QList<QTextDocument*> texts;
    for (const std::unique_ptr<QTextDocument>& text : m_texts)
        texts.append(text.get());
    m_pager = std::make_unique<TextPager>(texts, width, printableSize.height() - 2 * kMargin);
    m_laidOutSize = printableSize;
    return m_pager.get();
}

} // namespace platform
