// Slots that catch what they throw: an exception from a window's slot is
// shown through IMessages, over that window, in the words and with the icon
// TApplication::notify would use, and the event loop carries on untouched.
// notify stays the last net for anything not connected this way.
#pragma once

#include <exception>
#include <functional>
#include <utility>

#include <QPointer>
#include <QWidget>

// Runs body; an exception is shown over parent (the active window when null).
void RunGuarded(QWidget* parent, const std::function<void()>& body);

// A member slot wrapped for connect: Guarded(this, &TfrmMain::btnAddClick).
template <class T, class... A>
auto Guarded(T* object, void (T::*slot)(A...)) {
  return [object, slot](A... args) { RunGuarded(object, [&] { (object->*slot)(std::forward<A>(args)...); }); };
}

// A slot body without arguments wrapped for connect; parent shows the message.
template <class F>
auto Guarded(QWidget* parent, F body) {
  return [parent = QPointer<QWidget>(parent), body = std::move(body)] { RunGuarded(parent, body); };
}
