// Which converted songs go into the ZIP: a check box beside each song's download, ticked when
// the song is shown. A song that is not ticked still takes its name in the archive, as a song
// whose conversion failed does, so that every ticked song keeps the name that varnel --all
// gives it in one folder with all the others.

// Adds the check box to a converted song's article; `changed()` is called when it is ticked or
// cleared.
export function addpick(article, label, changed) {
  const download = article.querySelector('.result .download');
  if (!download) return;
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.className = 'pick';
  box.checked = true;
  box.setAttribute('aria-label', `Put ${label} into the ZIP`);
  const pick = document.createElement('label');
  pick.className = 'pick';
  pick.append(box, ' In the ZIP');
  download.append(pick);
  box.addEventListener('change', changed);
}

// Whether the song of this article goes into the ZIP.
export function picked(article) {
  const box = article && article.querySelector('input.pick');
  return Boolean(box && box.checked);
}
