// Numbers in the page's sentences, in English: a count with its noun in the right form ("1 song",
// "3 songs", "12,000 notes") and a list of numbers as it is read ("1, 2 and 9").

const integer = new Intl.NumberFormat('en');

export function number(n) {
  return integer.format(n);
}

// The count and its noun, singular for 1 only; `many` is given where adding "s" is wrong.
export function counted(n, one, many = `${one}s`) {
  return `${integer.format(n)} ${n === 1 ? one : many}`;
}

// The singular or plural form alone, for a sentence that puts the count elsewhere.
export function form(n, one, many = `${one}s`) {
  return n === 1 ? one : many;
}

// "4", "4 and 9", "1, 2 and 9".
export function listed(numbers) {
  const words = numbers.map(n => integer.format(n));
  return words.length < 2 ? words.join('') : `${words.slice(0, -1).join(', ')} and ${words[words.length - 1]}`;
}
