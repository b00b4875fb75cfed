// Draws the spreads of corvalen_bench_alignment --csv against the Cramer-Rao bound as a PNG:
// spread of the time zeros in ps over the counts of a spectrum, both axes logarithmic, for each
// channel width the bound (line), the parabola's maxima and the template's time zeros.
//
// corvalen_plot_spreads SPREADS.csv OUT.png   (runs offscreen)
#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <map>
#include <qcustomplot.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return 1;
    QTextStream in(&file);
    in.readLine();  // channel_ps,counts,crb,parabola,template,template_sd
    struct TRow {
        QVector<double> FCounts, FBound, FParabola, FTemplate;
    };
    std::map<double, TRow> rows;
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        if (f.size() < 5) continue;
        const double ps = f[0].toDouble();
        TRow& r = rows[ps];
        r.FCounts << f[1].toDouble();
        r.FBound << f[2].toDouble() * ps;
        r.FParabola << f[3].toDouble() * ps;
        r.FTemplate << f[4].toDouble() * ps;
    }

    QCustomPlot plot;
    plot.resize(760, 560);
    plot.legend->setVisible(true);
    plot.legend->setFont(QFont("DejaVu Sans", 9));
    // The legend below the plot, in two columns (one for each channel width).
    plot.plotLayout()->addElement(1, 0, plot.legend);
    plot.legend->setFillOrder(QCPLegend::foRowsFirst);
    plot.legend->setWrap(3);
    plot.plotLayout()->setRowStretchFactor(1, 0.001);
    QSharedPointer<QCPAxisTickerLog> logTicker(new QCPAxisTickerLog);
    for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        axis->setTicker(logTicker);
        axis->setNumberFormat("eb");
        axis->setNumberPrecision(0);
    }
    plot.xAxis->setLabel("counts in the spectrum");
    plot.yAxis->setLabel("spread of the time zeros about the truth (ps)");
    const QColor colours[] = {QColor(31, 119, 180), QColor(214, 39, 40)};
    int c = 0;
    for (const auto& [ps, r] : rows) {
        const QColor colour = colours[c++ % 2];
        const QString width = QString::number(ps) + " ps channels";
        QCPGraph* bound = plot.addGraph();
        bound->setData(r.FCounts, r.FBound);
        bound->setPen(QPen(colour, 1.5, Qt::DashLine));
        bound->setName("Cramer-Rao bound, " + width);
        QCPGraph* parabola = plot.addGraph();
        parabola->setData(r.FCounts, r.FParabola);
        parabola->setPen(QPen(colour, 1));
        parabola->setLineStyle(QCPGraph::lsLine);
        parabola->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssTriangle, colour, 8));
        parabola->setName("parabola maxima, " + width);
        QCPGraph* templ = plot.addGraph();
        templ->setData(r.FCounts, r.FTemplate);
        templ->setPen(QPen(colour, 1));
        templ->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, 7));
        templ->setName("template time zeros, " + width);
    }
    plot.rescaleAxes();
    plot.xAxis->setRange(plot.xAxis->range().lower / 1.5, plot.xAxis->range().upper * 1.5);
    plot.yAxis->setRange(plot.yAxis->range().lower / 1.5, plot.yAxis->range().upper * 1.5);
    return plot.savePng(QString::fromLocal8Bit(argv[2]), 760, 560) ? 0 : 1;
}
