// English key → [Spanish, French, German].
const TRANSLATIONS = {
  'Unlock': ['Desbloquear', 'Déverrouiller', 'Entsperren'],
};
