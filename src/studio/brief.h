#pragma once
// ZephraBrief — the composer of the assistant's sheet: the brief as typed, whether sound clips
// may be sent, the counter and the send rule.
//
// The counter counts Unicode scalars of the text as typed (a character outside the Basic
// Multilingual Plane is one, a combining accent is one of its own); the send rule wants something
// left after trimming white space and new lines at both ends, and at most `limit` scalars as
// typed. What is sent is the trimmed text. The rules are the assistant's own text rules
// (assistant/text.h), the same ones the cloud job applies.
//
// Thread-safety: main thread only; nothing blocks.

#include <QObject>
#include <QString>
#include "records/limits.h"

class ZephraBrief : public QObject {
    Q_OBJECT


    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool audio READ audio WRITE setAudio NOTIFY audioChanged)
    // Unicode scalars in `text`, and the counter's text: that number followed by "/600".
    Q_PROPERTY(int count READ count NOTIFY textChanged)
    Q_PROPERTY(QString counter READ counter NOTIFY textChanged)
    // The send button may be pressed.
    Q_PROPERTY(bool sendable READ sendable NOTIFY textChanged)
    // `text` without white space and new lines at both ends: what is sent.
    Q_PROPERTY(QString trimmed READ trimmed NOTIFY textChanged)
    Q_PROPERTY(int limit READ limit CONSTANT)

  public:
    static constexpr int kLimit = static_cast<int>(lumo::limits::kLongestBrief);

    explicit ZephraBrief(QObject* parent = nullptr) : QObject(parent) {}

    QString text() const { return text_; }
    bool audio() const { return audio_; }
    int count() const { return count_; }
    QString counter() const;
    bool sendable() const { return count_ <= kLimit && !trimmed_.isEmpty(); }
    QString trimmed() const { return trimmed_; }
    int limit() const { return kLimit; }

    void setText(const QString& text);
    void setAudio(bool audio);

  signals:
    void textChanged();
    void audioChanged();

  private:
    QString text_;
    QString trimmed_;
    int count_ = 0;
    bool audio_ = false;
};
