/*
 * Implements the row tests of the sorting and filtering proxy model and makes them available to
 * QML. A verdict starts in filterAcceptsRow, which combines a subclass's filterRow with the
 * enabled and inverted flags. Property setters ignore an unchanged value, otherwise store the new
 * one, emit its change signal and last ask for a new filtering, so whoever reacts already finds
 * the new state. The proxy model has to be attached before rows are tested, because role and index
 * filters read through it.
 */
#include "filter.h"

#include "expressionfilter.h"
#include "filtercontainer.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace qqsfpm {

Filter::Filter(QObject *parent)
    : QObject(parent)
{
}

Filter::~Filter() = default;

// Empty by default, for filters that need no preparation; ExpressionFilter overrides it to build
// its context.
void Filter::proxyModelCompleted()
{
}

bool Filter::enabled() const
{
    return m_enabled;
}

void Filter::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
    // Also when just switched off: the rows it refused come back.
    emit invalidate();
}

bool Filter::inverted() const
{
    return m_inverted;
}

void Filter::setInverted(bool inverted)
{
    if (m_inverted == inverted)
        return;
    m_inverted = inverted;
    emit invertedChanged();
    filterChanged();
}

// Comparing with m_inverted flips the verdict when it is set: true != true refuses the row. A
// disabled filter accepts the row before inversion is looked at, and its test does not run.
bool Filter::filterAcceptsRow(const QModelIndex &sourceIndex) const
{
    return !m_enabled || filterRow(sourceIndex) != m_inverted;
}

QQmlSortFilterProxyModel *Filter::proxyModel() const
{
    return m_proxyModel;
}

// While disabled, the filter accepts every row whatever its properties are, so a change needs no
// new filtering. Changes made meanwhile take effect when setEnabled emits invalidate itself.
void Filter::filterChanged()
{
    if (m_enabled)
        emit invalidate();
}

void Filter::attachProxyModel(QQmlSortFilterProxyModel *proxyModel)
{
    m_proxyModel = proxyModel;
    // The method is not virtual, so containers are found by a cast. Each child runs the same code,
    // which carries the pointer down through nested containers.
    if (auto *container = qobject_cast<FilterContainer *>(this)) {
        for (Filter *child : qAsConst(container->m_filters))
            child->attachProxyModel(proxyModel);
    }
}

const QString &RoleFilter::roleName() const
{
    return m_roleName;
}

void RoleFilter::setRoleName(const QString &roleName)
{
    if (m_roleName == roleName)
        return;
    m_roleName = roleName;
    emit roleNameChanged();
    filterChanged();
}

// Needs an attached proxy model; the pointer is not checked here.
QVariant RoleFilter::sourceData(const QModelIndex &sourceIndex) const
{
    return proxyModel()->sourceData(sourceIndex, m_roleName);
}

bool ValueFilter::filterRow(const QModelIndex &sourceIndex) const
{
    // An invalid value means that no condition is set. QVariant's comparison may convert between
    // types, so in Qt 5 the number 1 can equal the text "1".
    return !m_value.isValid() || m_value == sourceData(sourceIndex);
}

const QVariant &ValueFilter::value() const
{
    return m_value;
}

void ValueFilter::setValue(const QVariant &value)
{
    // Validity is compared as well because filterRow branches on it: going from unset to set must
    // count as a change.
    if (m_value == value && m_value.isValid() == value.isValid())
        return;
    m_value = value;
    emit valueChanged();
    filterChanged();
}

bool IndexFilter::filterRow(const QModelIndex &sourceIndex) const
{
    // 64 bits: a bound near the int limits must not overflow.
    const qint64 row = sourceIndex.row();
    const qint64 rowCount = proxyModel()->sourceModel()->rowCount();
    // Without rows there is nothing to refuse, and the remainders below would divide by zero.
    if (rowCount <= 0)
        return true;

    bool ok = false;
    // An unset bound, or one that is not a number, leaves ok false and sets no limit on its side.
    // The flag is used before the second toInt overwrites it.
    const int minimum = m_minimumIndex.toInt(&ok);
    // Adding the row count turns a negative bound into a row: with 10 rows, -1 becomes 9 % 10 = 9,
    // while 3 becomes 13 % 10 = 3. A row equal to a bound passes.
    const bool belowMinimum = ok && row < (minimum + rowCount) % rowCount;
    const int maximum = m_maximumIndex.toInt(&ok);
    const bool aboveMaximum = ok && row > (maximum + rowCount) % rowCount;
    return !belowMinimum && !aboveMaximum;
}

const QVariant &IndexFilter::minimumIndex() const
{
    return m_minimumIndex;
}

void IndexFilter::setMinimumIndex(const QVariant &minimumIndex)
{
    if (m_minimumIndex == minimumIndex && m_minimumIndex.isValid() == minimumIndex.isValid())
        return;
    m_minimumIndex = minimumIndex;
    emit minimumIndexChanged();
    filterChanged();
}

const QVariant &IndexFilter::maximumIndex() const
{
    return m_maximumIndex;
}

void IndexFilter::setMaximumIndex(const QVariant &maximumIndex)
{
    if (m_maximumIndex == maximumIndex && m_maximumIndex.isValid() == maximumIndex.isValid())
        return;
    m_maximumIndex = maximumIndex;
    emit maximumIndexChanged();
    filterChanged();
}

// Takes the starting values from the default QRegExp, so the properties agree with it from the
// beginning. This relies on m_regExp being declared before the other members, since members are
// initialised in that order.
RegExpFilter::RegExpFilter(QObject *parent)
    : RoleFilter(parent)
    , m_caseSensitivity(m_regExp.caseSensitivity())
    , m_syntax(static_cast<QQmlSortFilterProxyModel::PatternSyntax>(m_regExp.patternSyntax()))
    , m_pattern(m_regExp.pattern())
{
}

bool RegExpFilter::filterRow(const QModelIndex &sourceIndex) const
{
    // A match anywhere in the text is enough; a pattern that must cover the whole text needs
    // anchors. An empty pattern matches at position 0 and so passes every row.
    return m_regExp.indexIn(sourceData(sourceIndex).toString()) != -1;
}

const QString &RegExpFilter::pattern() const
{
    return m_pattern;
}

void RegExpFilter::setPattern(const QString &pattern)
{
    if (m_pattern == pattern)
        return;
    m_pattern = pattern;
    // The expression must be updated before the signals: filterRow reads m_regExp, not m_pattern.
    m_regExp.setPattern(pattern);
    emit patternChanged();
    filterChanged();
}

QQmlSortFilterProxyModel::PatternSyntax RegExpFilter::syntax() const
{
    return m_syntax;
}

void RegExpFilter::setSyntax(QQmlSortFilterProxyModel::PatternSyntax syntax)
{
    if (m_syntax == syntax)
        return;
    m_syntax = syntax;
    // The cast carries the number over unchanged, so both enums must give the same syntax the same
    // value.
    m_regExp.setPatternSyntax(static_cast<QRegExp::PatternSyntax>(syntax));
    emit syntaxChanged();
    filterChanged();
}

Qt::CaseSensitivity RegExpFilter::caseSensitivity() const
{
    return m_caseSensitivity;
}

void RegExpFilter::setCaseSensitivity(Qt::CaseSensitivity caseSensitivity)
{
    if (m_caseSensitivity == caseSensitivity)
        return;
    m_caseSensitivity = caseSensitivity;
    m_regExp.setCaseSensitivity(caseSensitivity);
    emit caseSensitivityChanged();
    filterChanged();
}

// QVariant's ordering is what the range compares with; its operators are
// deprecated in Qt 5.15 without a replacement that orders mixed types alike.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

bool RangeFilter::filterRow(const QModelIndex &sourceIndex) const
{
    const QVariant value = sourceData(sourceIndex);
    // An unset bound sets no limit. With a minimum of 5, the value 5 passes when the bound is
    // inclusive and is refused when it is not; the maximum works the same way.
    const bool belowMinimum = m_minimumValue.isValid()
                              && (m_minimumInclusive ? value < m_minimumValue : value <= m_minimumValue);
    const bool aboveMaximum = m_maximumValue.isValid()
                              && (m_maximumInclusive ? value > m_maximumValue : value >= m_maximumValue);
    return !belowMinimum && !aboveMaximum;
}

QT_WARNING_POP

const QVariant &RangeFilter::minimumValue() const
{
    return m_minimumValue;
}

void RangeFilter::setMinimumValue(const QVariant &minimumValue)
{
    // Validity counts here too, since filterRow takes an invalid bound as no limit.
    if (m_minimumValue == minimumValue && m_minimumValue.isValid() == minimumValue.isValid())
        return;
    m_minimumValue = minimumValue;
    emit minimumValueChanged();
    filterChanged();
}

bool RangeFilter::minimumInclusive() const
{
    return m_minimumInclusive;
}

void RangeFilter::setMinimumInclusive(bool minimumInclusive)
{
    if (m_minimumInclusive == minimumInclusive)
        return;
    m_minimumInclusive = minimumInclusive;
    emit minimumInclusiveChanged();
    filterChanged();
}

const QVariant &RangeFilter::maximumValue() const
{
    return m_maximumValue;
}

void RangeFilter::setMaximumValue(const QVariant &maximumValue)
{
    if (m_maximumValue == maximumValue && m_maximumValue.isValid() == maximumValue.isValid())
        return;
    m_maximumValue = maximumValue;
    emit maximumValueChanged();
    filterChanged();
}

bool RangeFilter::maximumInclusive() const
{
    return m_maximumInclusive;
}

void RangeFilter::setMaximumInclusive(bool maximumInclusive)
{
    if (m_maximumInclusive == maximumInclusive)
        return;
    m_maximumInclusive = maximumInclusive;
    emit maximumInclusiveChanged();
    filterChanged();
}

namespace {

// Filter itself is registered as uncreatable, so QML knows the type but cannot make an instance.
// The two containers appear under the shorter names AnyOf and AllOf.
void registerFilterTypes()
{
    const char *uri = "SortFilterProxyModel";
    qmlRegisterUncreatableType<Filter>(uri, 0, 2, "Filter", QStringLiteral("Filter is an abstract class"));
    qmlRegisterType<ValueFilter>(uri, 0, 2, "ValueFilter");
    qmlRegisterType<IndexFilter>(uri, 0, 2, "IndexFilter");
    qmlRegisterType<RegExpFilter>(uri, 0, 2, "RegExpFilter");
    qmlRegisterType<RangeFilter>(uri, 0, 2, "RangeFilter");
    qmlRegisterType<ExpressionFilter>(uri, 0, 2, "ExpressionFilter");
    qmlRegisterType<AnyOfFilter>(uri, 0, 2, "AnyOf");
    qmlRegisterType<AllOfFilter>(uri, 0, 2, "AllOf");
}

// Qt calls the function while the QCoreApplication is being constructed, so QML loaded after that
// can import the types without an explicit call.
Q_COREAPP_STARTUP_FUNCTION(registerFilterTypes)

} // namespace

} // namespace qqsfpm
