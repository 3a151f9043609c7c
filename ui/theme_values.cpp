/*
 * Hands the plain C++ colours, geometry and labels of the theme to QML as Qt types. Each method
 * converts its arguments, asks the values or functions of ui/present/theme.h, and packs the answer
 * into a colour, string or map; no state is kept here.
 */
#include "ui/theme_values.h"

#include "ui/present/theme.h"

namespace velmora::ui {

namespace {

// fromRgbF takes components from 0 to 1 and, with no fourth argument, gives an opaque colour.
QColor qColour(const Colour& colour) {
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue));
}

// Undefined, null and anything that isn't a number become nullopt, so a missing index isn't
// mistaken for segment 0.
std::optional<std::int64_t> optionalIndex(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const auto index = value.toLongLong(&ok);
    return ok ? std::optional(index) : std::nullopt;
}

}  // namespace

QColor ThemeValues::accent() const { return qColour(accentColour); }
QColor ThemeValues::accentLight() const { return qColour(accentLightColour); }
QColor ThemeValues::ink() const { return qColour(inkColour); }
QColor ThemeValues::navy() const { return qColour(navyColour); }
QColor ThemeValues::success() const { return qColour(successColour); }
QColor ThemeValues::warning() const { return qColour(warningColour); }
QColor ThemeValues::failure() const { return qColour(failureColour); }

QVariantMap ThemeValues::segmentGeometry(double width, int slots, const QVariantList& ready, const QVariant& playhead,
                                         const QVariant& encoding) const {
    // Repeated indexes collapse in the set. Entries must be numbers, since toLongLong turns
    // anything else into 0.
    std::set<std::int64_t> readySet;
    for (const auto& index : ready) readySet.insert(index.toLongLong());
    // The ui:: is needed: inside the class the plain name finds this method and hides the free
    // function.
    const auto geometry = ui::segmentGeometry(width, slots, readySet, optionalIndex(playhead), optionalIndex(encoding));
    QVariantList runs;
    for (const auto& run : geometry.runs) runs.append(QVariantMap{{"x", run.x}, {"width", run.width}});
    QVariantMap result{{"runs", runs}};
    // A key is left out when there is no value, and QML then reads it as undefined.
    if (geometry.encodingCentre) result["encodingCentre"] = *geometry.encodingCentre;
    if (geometry.playheadX) result["playheadX"] = *geometry.playheadX;
    return result;
}

QString ThemeValues::segmentMapLabel(int ready, int slots) const {
    return QString::fromStdString(ui::segmentMapLabel(ready, slots));
}

QVariantMap ThemeValues::appMark(double size) const {
    const auto metrics = appMarkMetrics(size);
    return {{"cornerRadius", metrics.cornerRadius}, {"boltSize", metrics.boltSize}, {"glowRadius", metrics.glowRadius}};
}

}  // namespace velmora::ui
