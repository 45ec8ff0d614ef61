// The module's bytes from the base64 text that the browser entry and the
// classic script carry (atob, in every browser and in Node 16 and later).
function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
