/*
 * A row of fixed height with a centred loading animation, which stands still until
 * CoursePagedTreeWidget starts it on asking for a page.
 */
#include "kevrin/mainwindow/schedule/view/coursetreeloadingitemwidget.h"

#include "base/widgets/movielabel.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QMovie>

namespace VX {

CourseTreeLoadingItemWidget::CourseTreeLoadingItemWidget(QWidget* parent)
    : QFrame(parent)
{
    setFixedHeight(60);
    m_label = new MovieLabel(this);
    m_label->disableAutoStart();
    const QString file = QStringLiteral(":/Image/Content/schedule/loading.gif");
    auto* movie = new QMovie(file, QByteArray(), this);
    m_label->setMovie(movie);
    // The size is read from the image file, so it is known before the movie has played.
    m_label->setFixedSize(QImageReader(file).size());
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
}

} // namespace VX
