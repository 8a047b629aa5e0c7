// The report colour a firm has until it chooses one. It is a stored value that the reports print,
// not a colour of this page's palette, so the colour check lets this file hold it.
export const defaultPrimaryColor = "#1d4ed8";
